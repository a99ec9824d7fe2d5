#include "VideoChild.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
        const std::string candidate = dir + "/" + name;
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

bool ChildProcess::Start(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, std::string& error)
{
    errFd_ = ::memfd_create("quorvant-child-stderr", MFD_CLOEXEC);
    if (errFd_ < 0) {
        error = std::string("cannot make a buffer for ffmpeg's messages: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errFd_, 2);
    // Nothing else of ours: a child holding the other child's pipe would keep
    // it from ever seeing its end.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, pointers[0], &actions, &attr, pointers.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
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
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reaped_) {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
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

bool RunForOutput(const std::vector<std::string>& argv, std::string& out, std::string& error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    ChildProcess child;
    const bool started = child.Start(argv, -1, fds[1], error);
    ::close(fds[1]);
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
