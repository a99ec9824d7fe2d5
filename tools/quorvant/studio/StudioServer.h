#pragma once
// The studio's HTTP server: the page and its requests, on 127.0.0.1 only,
// each request checked for the access token and for the Host it names.
#include <memory>
#include <string>

namespace quorvant {

class StudioPages;

// Largest upload accepted, in bytes.
constexpr std::size_t kStudioUploadLimit = 200u * 1024 * 1024;
// Largest look file accepted, in bytes.
constexpr std::size_t kStudioLookLimit = 1u << 20;

// A random token of 32 hex digits from /dev/urandom; empty when it cannot be read.
std::string MakeAccessToken();

// True when a Host header names this server: 127.0.0.1:PORT or localhost:PORT.
bool HostAllowed(const std::string& host, int port);

class StudioServer {
public:
    StudioServer(StudioPages& pages, std::string token);
    ~StudioServer();
    StudioServer(const StudioServer&) = delete;
    StudioServer& operator=(const StudioServer&) = delete;

    // Binds 127.0.0.1:port (0: a free port); false with a reason.
    bool Bind(unsigned port, std::string& why);
    int Port() const;
    // Serves until Stop; false when serving failed.
    bool Run();
    // Safe from another thread; Run returns soon after.
    void Stop();
    bool Running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvant
