#include "StudioHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvant {

using Clock = std::chrono::steady_clock;

// The connections being served, for making room and for stopping.
struct GuardedHttpServer::Table {
    struct Entry {
        int fd;
        ConnectionPhase phase;
        Clock::time_point since;
        bool closed;
    };

    std::mutex mutex;
    std::list<Entry> entries;

    std::list<Entry>::iterator Add(int fd)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.insert(entries.end(), Entry{fd, ConnectionPhase::idle, Clock::now(), false});
    }
    void Remove(std::list<Entry>::iterator at)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.erase(at);
    }
    void Set(std::list<Entry>::iterator at, ConnectionPhase phase)
    {
        std::lock_guard<std::mutex> lock(mutex);
        at->phase = phase;
        at->since = Clock::now();
    }
    // Shuts the connection that has waited longest outside a handler; false
    // when every connection is in one. The descriptor stays open (its thread
    // closes it after removing the entry), so no other socket is hit.
    bool CloseOldestWaiting()
    {
        std::lock_guard<std::mutex> lock(mutex);
        Entry* oldest = nullptr;
        for (Entry& e : entries)
            if (!e.closed && e.phase != ConnectionPhase::handling && (!oldest || e.since < oldest->since))
                oldest = &e;
        if (!oldest)
            return false;
        oldest->closed = true;
        ::shutdown(oldest->fd, SHUT_RDWR);
        return true;
    }
    void CloseAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (Entry& e : entries) {
            e.closed = true;
            ::shutdown(e.fd, SHUT_RDWR);
        }
    }
};

namespace {

// Waits until the descriptor is ready for events, at most the time given;
// true when it is (or has hung up, which the next read or write reports).
bool WaitFor(int fd, short events, std::chrono::milliseconds most)
{
    const Clock::time_point end = Clock::now() + most;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000 * 1000)));
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return true;
    }
}

std::chrono::milliseconds Until(Clock::time_point deadline, std::chrono::milliseconds most)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(std::chrono::milliseconds(0), std::min(left, most));
}

void PeerOrLocal(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ip.clear();
    port = 0;
    if (r != 0 || address.ss_family != AF_INET)
        return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
}

// One connection: its entry in the table, its budget of bytes and time.
class Connection final : public httplib::Stream {
public:
    Connection(int fd, const HttpLimits& limits, GuardedHttpServer::Table& table)
        : fd_(fd), limits_(limits), table_(table), entry_(table.Add(fd))
    {}
    ~Connection() override { table_.Remove(entry_); }

    void Enter(ConnectionPhase phase)
    {
        table_.Set(entry_, phase);
        const Clock::time_point now = Clock::now();
        switch (phase) {
        case ConnectionPhase::idle:
            closeAfter_ = false;
            writeStarted_ = false;
            budget_ = 0;
            break;
        case ConnectionPhase::headers:
            readDeadline_ = now + limits_.headerDeadline;
            budget_ = limits_.headerBytes;
            break;
        case ConnectionPhase::body:
            readDeadline_ = now + limits_.bodyDeadline;
            budget_ = allowance_;
            break;
        case ConnectionPhase::handling:
            // A handler reads nothing more; its response is timed from its
            // first byte.
            budget_ = 0;
            writeStarted_ = false;
            break;
        case ConnectionPhase::writing: break;
        }
    }
    void Allow(std::size_t bytes) { allowance_ = bytes; }
    void CloseAfter() { closeAfter_ = true; }
    bool MustClose() const { return closeAfter_; }
    bool Buffered() const { return at_ < end_; }
    bool WaitForRequest() { return Buffered() || WaitFor(fd_, POLLIN, limits_.keepAlive); }

    bool is_readable() const override
    {
        return Buffered() || WaitFor(fd_, POLLIN, Until(readDeadline_, limits_.ioTimeout));
    }
    bool is_writable() const override { return WaitFor(fd_, POLLOUT, limits_.ioTimeout); }

    ssize_t read(char* ptr, std::size_t size) override
    {
        if (!Buffered()) {
            const ssize_t got = Fill();
            if (got <= 0)
                return got;
        }
        const std::size_t n = std::min(size, end_ - at_);
        std::memcpy(ptr, buffer_ + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override
    {
        if (!writeStarted_) {
            writeStarted_ = true;
            writeDeadline_ = Clock::now() + limits_.responseDeadline;
            table_.Set(entry_, ConnectionPhase::writing);
        }
        if (!WaitFor(fd_, POLLOUT, Until(writeDeadline_, limits_.ioTimeout)))
            return -1;
        for (;;) {
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { PeerOrLocal(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { PeerOrLocal(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    // Reads what the socket has, within the phase's bytes and deadline: -1
    // when either is spent or the client is silent too long, 0 at its end.
    ssize_t Fill()
    {
        if (budget_ == 0)
            return -1;
        if (!WaitFor(fd_, POLLIN, Until(readDeadline_, limits_.ioTimeout)))
            return -1;
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer_, std::min(sizeof buffer_, budget_), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n;
            budget_ -= static_cast<std::size_t>(n);
            at_ = 0;
            end_ = static_cast<std::size_t>(n);
            return n;
        }
    }

    int fd_;
    const HttpLimits& limits_;
    GuardedHttpServer::Table& table_;
    std::list<GuardedHttpServer::Table::Entry>::iterator entry_;
    Clock::time_point readDeadline_{};
    Clock::time_point writeDeadline_{};
    bool writeStarted_ = false;
    bool closeAfter_ = false;
    std::size_t budget_ = 0;
    std::size_t allowance_ = 0;
    char buffer_[16 * 1024];
    std::size_t at_ = 0, end_ = 0;
};

thread_local Connection* t_connection = nullptr;

constexpr int kRequestsPerConnection = 100;

// Worker threads, one connection each. A connection accepted while all are
// busy waits for one; meanwhile the longest-waiting connection outside a
// handler is closed to make room, so waiting clients cannot hold the server.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(std::size_t workers, std::shared_ptr<GuardedHttpServer::Table> table)
        : workers_(std::max<std::size_t>(1, workers)), table_(std::move(table))
    {
        for (std::size_t i = 0; i < workers_; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    ~BoundedPool() override = default;

    void enqueue(std::function<void()> fn) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_ && busy_ + jobs_.size() >= workers_) {
            lock.unlock();
            table_->CloseOldestWaiting();
            lock.lock();
            freed_.wait_for(lock, std::chrono::milliseconds(50));
        }
        jobs_.push_back(std::move(fn));
        work_.notify_one();
    }

    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        freed_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

private:
    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            std::function<void()> fn = std::move(jobs_.front());
            jobs_.pop_front();
            ++busy_;
            lock.unlock();
            fn();
            lock.lock();
            --busy_;
            freed_.notify_all();
        }
    }

    const std::size_t workers_;
    std::shared_ptr<GuardedHttpServer::Table> table_;
    std::mutex mutex_;
    std::condition_variable work_, freed_;
    std::deque<std::function<void()>> jobs_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

void CurrentConnection::Phase(ConnectionPhase phase)
{
    if (t_connection)
        t_connection->Enter(phase);
}

void CurrentConnection::BodyAllowance(std::size_t bytes)
{
    if (t_connection)
        t_connection->Allow(bytes);
}

void CurrentConnection::CloseAfterResponse()
{
    if (t_connection)
        t_connection->CloseAfter();
}

GuardedHttpServer::GuardedHttpServer(const HttpLimits& limits) : limits_(limits), table_(std::make_shared<Table>())
{
    const std::size_t workers = limits_.connections;
    std::shared_ptr<Table> table = table_;
    new_task_queue = [workers, table] { return new BoundedPool(workers, table); };
    // What the Keep-Alive header tells clients, so that they give up an idle
    // connection before the server closes it.
    set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(limits_.keepAlive.count() / 1000)));
    set_keep_alive_max_count(kRequestsPerConnection);
}

GuardedHttpServer::~GuardedHttpServer() = default;

void GuardedHttpServer::StopAll()
{
    stop();
    table_->CloseAll();
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock)
{
    // A response goes out as headers and body in two writes; without this
    // the body would wait for the client's delayed acknowledgement of the
    // headers (some 40 ms on a connection kept alive).
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    bool ok = false;
    {
        Connection connection(sock, limits_, *table_);
        t_connection = &connection;
        // Requests follow one another on the connection while the client
        // keeps it and the server runs.
        for (int count = kRequestsPerConnection; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
            connection.Enter(ConnectionPhase::idle);
            if (!connection.WaitForRequest())
                break;
            connection.Enter(ConnectionPhase::headers);
            bool closed = false;
            ok = process_request(connection, count == 1, closed, nullptr);
            if (!ok || closed || connection.MustClose())
                break;
        }
        t_connection = nullptr;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace quorvant
