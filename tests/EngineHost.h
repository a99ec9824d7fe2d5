#pragma once
// Runs the scriptable engine host in a fresh child process (one library state
// per process) and collects what it printed on standard output.
#include <string>
#include <vector>

#include "ProcessRunner.h"

namespace QuorvantTest {

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;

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
    const CommandRun command = RunCommand(args);
    HostRun run;
    run.exitCode = command.exitCode;
    run.out = command.out;
    run.err = command.err;
    return run;
}

} // namespace QuorvantTest
