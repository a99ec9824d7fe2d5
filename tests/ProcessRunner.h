#pragma once
// Runs a program in a child process, optionally in another folder, and
// collects its standard output and standard error separately.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace QuorvantTest {

struct CommandRun {
    int exitCode = -1; // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline CommandRun RunCommand(std::vector<std::string> args, const std::string& cwd = "")
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    CommandRun run;
    char errPath[] = "/tmp/qvstderrXXXXXX";
    const int errFd = ::mkstemp(errPath);
    int pipefd[2];
    if (errFd < 0 || ::pipe(pipefd) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addclose(&actions, pipefd[1]);
    posix_spawn_file_actions_addclose(&actions, errFd);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    ::close(errFd);
    if (spawned == 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0)
            run.out.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(pipefd[0]);
    run.err = ReadText(errPath);
    ::unlink(errPath);
    return run;
}

} // namespace QuorvantTest
