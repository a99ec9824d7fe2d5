#include "VideoStdin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace quorvant {

namespace {

// Enough for ffprobe to find the streams of any container read from a pipe.
constexpr std::size_t kHeadBytes = 8u << 20;

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool StdinStream::ReadHead(std::string& why)
{
    if (::isatty(0) == 1) {
        why = "is a terminal; pipe a video into it (quorvant video - OUT < clip.mkv)";
        return false;
    }
    std::string& head = *head_;
    head.resize(kHeadBytes);
    std::size_t done = 0;
    while (done < head.size()) {
        const ssize_t n = ::read(0, head.data() + done, head.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            ended_ = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    head.resize(done);
    if (head.empty()) {
        why = "is empty: no video came";
        return false;
    }
    return true;
}

bool StdinStream::Feed(int& fd, std::string& why)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    fd = fds[0];
    // Detached: it may wait on standard input after the run is over, and
    // ends with the process. A reader that went away ends it sooner (EPIPE).
    std::thread([head = head_, out = fds[1], ended = ended_] {
        bool ok = WriteAll(out, head->data(), head->size());
        std::string buffer(1 << 16, '\0');
        while (ok && !ended) {
            const ssize_t n = ::read(0, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            ok = WriteAll(out, buffer.data(), static_cast<std::size_t>(n));
        }
        ::close(out);
    }).detach();
    return true;
}

} // namespace quorvant
