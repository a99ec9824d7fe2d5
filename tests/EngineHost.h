#pragma once
// Runs the scriptable engine host in a fresh child process (one library state
// per process) and collects what it printed on standard output.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace QuorvantTest {

struct HostRun {
    int exitCode = -1;
    std::string out;

    // The host's own result lines ("= ..."), in order.
    std::vector<std::string> Results() const
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < out.size()) {
            std::size_t end = out.find('\n', start);
            if (end == std::string::npos)
                end = out.size();
            if (out.compare(start, 2, "= ") == 0)
                lines.push_back(out.substr(start + 2, end - start - 2));
            start = end + 1;
        }
        return lines;
    }
    // The text between two marks printed by the host's "mark" command.
    std::string Between(const std::string& from, const std::string& to) const
    {
        const std::string a = "= " + from + "\n";
        const std::size_t begin = out.find(a);
        if (begin == std::string::npos)
            return "<no mark " + from + ">";
        const std::size_t end = out.find("= " + to + "\n", begin + a.size());
        if (end == std::string::npos)
            return "<no mark " + to + ">";
        return out.substr(begin + a.size(), end - begin - a.size());
    }
    bool Contains(const std::string& text) const { return out.find(text) != std::string::npos; }
};

inline HostRun RunHost(const std::vector<std::string>& commands, const std::string& library = QUORVANT_ENGINE_LIBRARY)
{
    std::vector<std::string> args = {QUORVANT_ENGINE_HOST, library};
    args.insert(args.end(), commands.begin(), commands.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    HostRun run;
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addclose(&actions, pipefd[1]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (spawned != 0) {
        ::close(pipefd[0]);
        return run;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0)
        run.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace QuorvantTest
