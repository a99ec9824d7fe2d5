#pragma once
// The studio's HTTP transport: cpp-httplib's request handling on connections
// of its own, so that no client can hold the server. A bounded number of
// connections is served at a time; every read and write has a timeout and
// every request a deadline; a request's bytes are bounded in its headers and
// in its body. When every connection is taken, the one that has waited
// longest outside a handler (reading, idle between requests, or writing to a
// client that does not read) is closed to make room.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace quorvant {

struct HttpLimits {
    std::size_t connections = 32;                      // served at a time
    std::chrono::milliseconds ioTimeout{5000};         // one read or write
    std::chrono::milliseconds headerDeadline{10000};   // request line and headers
    std::chrono::milliseconds bodyDeadline{60000};     // a request's body
    std::chrono::milliseconds responseDeadline{60000}; // writing a response
    std::chrono::milliseconds keepAlive{2000};         // idle between requests
    std::size_t headerBytes = 64 * 1024;               // request line and headers
};

// What the connection serving the current request is doing; set by the
// request's handlers on the thread that serves it.
enum class ConnectionPhase { idle, headers, body, handling, writing };

// The connection of the request being served on this thread: the handlers say
// what it does next, how many bytes its body may take, and whether it must
// close after the response (a body left unread cannot be skipped).
class CurrentConnection {
public:
    static void Phase(ConnectionPhase phase);
    // The body may take up to bytes on the wire (framing included).
    static void BodyAllowance(std::size_t bytes);
    static void CloseAfterResponse();
};

class GuardedHttpServer : public httplib::Server {
public:
    explicit GuardedHttpServer(const HttpLimits& limits);
    ~GuardedHttpServer() override;

    // Stops listening and closes every connection, so that threads waiting
    // on a client return at once.
    void StopAll();

    struct Table;

private:
    bool process_and_close_socket(socket_t sock) override;

    HttpLimits limits_;
    std::shared_ptr<Table> table_;
};

} // namespace quorvant
