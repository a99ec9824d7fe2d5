#include "VideoChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace quorvant {

std::string FindOnPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty())
            dir.assign(1, '.');
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            return "";
        start = colon + 1;
    }
}

std::string FirstErrorLine(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // "[mov,mp4,m4a @ 0x55d0c0a1b2c0] moov atom not found"
        if (!line.empty() && line[0] == '[') {
            const std::size_t close = line.find("] ");
            if (close != std::string::npos && line.find(" @ ") < close)
                line.erase(0, close + 2);
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '.'))
            line.pop_back();
        if (!line.empty())
            return line;
    }
    return "";
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_) {
        Kill();
        Wait();
    }
    if (errFd_ >= 0)
        ::close(errFd_);
}

namespace {

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(char* const* argv, int stdinFd, int stdoutFd, int errFd, int extraFd, pid_t parent,
                            int reportFd)
{
    // Die with the command: SIGKILL once the thread that started us ends. A
    // parent that ended before the request took effect is caught just after.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    ::setpgid(0, 0);
    reportFd = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 10);
    for (const int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(s, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Descriptors 0 to 3 may be taken by the ones to move there: move every
    // source above 10 first.
    int sources[4] = {stdinFd, stdoutFd, errFd, extraFd};
    for (int& fd : sources)
        if (fd >= 0)
            fd = ::fcntl(fd, F_DUPFD, 10);
    const int devnullIn = sources[0] < 0 ? ::open("/dev/null", O_RDONLY) : -1;
    const int devnullOut = sources[1] < 0 ? ::open("/dev/null", O_WRONLY) : -1;
    ::dup2(sources[0] >= 0 ? sources[0] : devnullIn, 0);
    ::dup2(sources[1] >= 0 ? sources[1] : devnullOut, 1);
    ::dup2(sources[2], 2);
    if (sources[3] >= 0)
        ::dup2(sources[3], 3);
    // Nothing else of ours: a child holding the other child's pipe would keep
    // it from ever seeing its end. The report pipe (above 10) closes itself
    // on exec.
    const unsigned first = sources[3] >= 0 ? 4 : 3;
    ::close_range(first, static_cast<unsigned>(reportFd) - 1, 0);
    ::close_range(static_cast<unsigned>(reportFd) + 1, ~0u, 0);
    ::execve(argv[0], argv, environ);
    const int why = errno;
    [[maybe_unused]] const ssize_t n = ::write(reportFd, &why, sizeof why);
    ::_exit(127);
}

} // namespace

bool ChildProcess::Start(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, std::string& error,
                         int extraFd)
{
    errFd_ = ::memfd_create("quorvant-child-stderr", MFD_CLOEXEC);
    if (errFd_ < 0) {
        error = std::string("cannot make a buffer for ffmpeg's messages: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    pointers.reserve(args.size() + 1);
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    // The child tells why exec failed through this pipe; it closes on exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        ExecChild(pointers.data(), stdinFd, stdoutFd, errFd_, extraFd, parent, report[1]);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        error = "cannot start " + argv[0] + ": " + std::strerror(errno);
        return false;
    }
    int failed = 0;
    ssize_t n;
    while ((n = ::read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {}
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof failed)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        error = "cannot start " + argv[0] + ": " + std::strerror(failed);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pid_ = pid;
    return true;
}

bool ChildProcess::Wait()
{
    if (pid_ <= 0)
        return false;
    // Wait without reaping first, so that Kill() never signals a process id
    // that may already belong to someone else.
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reaped_) {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
    }
    return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

void ChildProcess::Kill()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, SIGKILL);
}

std::string ChildProcess::ErrorOutput() const
{
    std::string text;
    if (errFd_ < 0)
        return text;
    char buffer[65536];
    const ssize_t n = ::pread(errFd_, buffer, sizeof buffer, 0);
    if (n > 0)
        text.assign(buffer, static_cast<std::size_t>(n));
    return text;
}

std::string ChildProcess::HowItEnded() const
{
    if (WIFEXITED(status_))
        return "exited with status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_))
        return "was killed by signal " + std::to_string(WTERMSIG(status_));
    return "ended";
}

bool RunForOutput(const std::vector<std::string>& argv, std::string& out, std::string& error, const std::string* input)
{
    int fds[2], in[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0 || (input && ::pipe2(in, O_CLOEXEC) != 0)) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    ChildProcess child;
    const bool started = child.Start(argv, in[0], fds[1], error);
    ::close(fds[1]);
    if (in[0] >= 0)
        ::close(in[0]);
    std::thread feeder;
    if (input) {
        // The writes end early when the program stops reading (EPIPE; the
        // command ignores SIGPIPE).
        feeder = std::thread([&] {
            std::size_t done = 0;
            while (started && done < input->size()) {
                const ssize_t n = ::write(in[1], input->data() + done, input->size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            ::close(in[1]);
        });
    }
    if (started) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fds[0]);
    if (feeder.joinable())
        feeder.join();
    if (!started)
        return false;
    if (child.Wait())
        return true;
    error = FirstErrorLine(child.ErrorOutput());
    if (error.empty())
        error = argv[0] + " " + child.HowItEnded();
    return false;
}

} // namespace quorvant
