#pragma once
// The ffmpeg processes of `quorvant video`: started from a fixed argument
// vector (no shell), in a process group of their own so that Ctrl-C on the
// terminal reaches only the command, which then ends them, and with SIGKILL
// as their parent-death signal, so that they end with the command however
// it ends (even by SIGKILL). What a child prints on standard error is kept
// in memory for the error line.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace quorvant {

// The absolute path of a program on PATH, empty when there is none.
std::string FindOnPath(const std::string& name);

// The first line of ffmpeg's error output, without the "[demuxer @ 0x...] "
// prefix; empty for empty output.
std::string FirstErrorLine(const std::string& text);

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts argv[0] (a path) with stdinFd and stdoutFd as its standard input
    // and output (-1: /dev/null), and extraFd as its descriptor 3 (-1: none).
    // False with the reason in error. The child's parent-death signal is tied
    // to the calling thread: call it from the thread that outlives the child.
    bool Start(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, std::string& error, int extraFd = -1);
    pid_t Pid() const { return pid_; }
    // Waits for the child to end; true when it exited with status 0. Safe to
    // call once; Kill() from another thread meanwhile is safe.
    bool Wait();
    // Ends the child at once (SIGKILL) if it has not been waited for.
    void Kill();
    bool Started() const { return pid_ > 0; }
    // Everything the child printed on standard error (the first 64 KiB).
    std::string ErrorOutput() const;
    // "exited with status N" or "was killed by signal N", after Wait().
    std::string HowItEnded() const;

private:
    pid_t pid_ = -1;
    int errFd_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    std::mutex mutex_;
};

// Runs a program to its end and collects its standard output; true when it
// exited with status 0. error gets its first error line (or why it could not
// start) when it did not. With input, the program reads those bytes on its
// standard input (it may stop reading early).
bool RunForOutput(const std::vector<std::string>& argv, std::string& out, std::string& error,
                  const std::string* input = nullptr);

} // namespace quorvant
