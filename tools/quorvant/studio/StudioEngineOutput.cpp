#include "StudioEngineOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvant {

namespace {

// A line no stage prints: the control character keeps it apart from text.
const char kMark[] = "\x1equorvant-studio-mark ";

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

bool ParseExecutedLine(const std::string& line, std::string& stage, bool& succeeded)
{
    static const std::string kExecuting = "->Validate: Executing ... ";
    const std::size_t at = line.find(kExecuting);
    if (at == std::string::npos || at == 0)
        return false;
    const std::string outcome = line.substr(at + kExecuting.size());
    if (outcome == "SUCCEEDED")
        succeeded = true;
    else if (outcome == "FAILED")
        succeeded = false;
    else
        return false;
    // The name is left-justified in a field of ten characters.
    std::size_t end = at;
    while (end > 0 && line[end - 1] == ' ')
        --end;
    stage = line.substr(0, end);
    return !stage.empty();
}

EngineOutput::~EngineOutput() { Stop(); }

bool EngineOutput::Start(bool passThrough, std::string& error)
{
    passThrough_ = passThrough;
    std::fflush(stdout);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe for the engine's output: ") + std::strerror(errno);
        return false;
    }
    savedFd_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (savedFd_ < 0 || ::dup2(fds[1], 1) < 0) {
        error = std::string("cannot redirect the engine's output: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    ::close(fds[1]);
    readFd_ = fds[0];
    console_ = ::fdopen(::fcntl(savedFd_, F_DUPFD_CLOEXEC, 3), "w");
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
}

void EngineOutput::Stop()
{
    if (!reader_.joinable())
        return;
    std::fflush(stdout);
    // Descriptor 1 back to the terminal: the pipe's last writer closes and
    // the reader sees its end.
    ::dup2(savedFd_, 1);
    reader_.join();
    ::close(readFd_);
    readFd_ = -1;
    ::close(savedFd_);
    savedFd_ = -1;
    if (console_)
        std::fflush(console_);
}

StageRun EngineOutput::Capture(const std::function<void()>& fn)
{
    // One call at a time: every engine prints on the same descriptor.
    const std::lock_guard<std::mutex> call(calls_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = StageRun{};
    }
    fn();
    std::fflush(stdout);
    if (!reader_.joinable())
        return {};
    unsigned long mark;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mark = ++markSent_;
    }
    // The engine's lines and the mark travel in order through the pipe: once
    // the reader has seen the mark it has seen every line of the call.
    const std::string line = "\n" + std::string(kMark) + std::to_string(mark) + "\n";
    WriteAll(1, line.data(), line.size());
    std::unique_lock<std::mutex> lock(mutex_);
    seen_.wait(lock, [&] { return markSeen_ >= mark || readerDone_; });
    return current_;
}

void EngineOutput::TakeLine(const std::string& line)
{
    if (line.compare(0, sizeof kMark - 1, kMark) == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        markSeen_ = std::strtoul(line.c_str() + sizeof kMark - 1, nullptr, 10);
        seen_.notify_all();
        return;
    }
    if (passThrough_ && console_) {
        std::fputs(line.c_str(), console_);
        std::fputc('\n', console_);
        std::fflush(console_);
    }
    std::string stage;
    bool ok = false;
    if (ParseExecutedLine(line, stage, ok)) {
        std::lock_guard<std::mutex> lock(mutex_);
        (ok ? current_.executed : current_.failed).push_back(stage);
    }
}

void EngineOutput::ReadLoop()
{
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            TakeLine(pending.substr(start, nl - start));
        pending.erase(0, start);
    }
    if (!pending.empty())
        TakeLine(pending);
    std::lock_guard<std::mutex> lock(mutex_);
    readerDone_ = true;
    seen_.notify_all();
}

} // namespace quorvant
