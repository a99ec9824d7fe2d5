#pragma once
// The engine prints its diagnostics on file descriptor 1. The studio sends
// them into a pipe, reads them on a thread of its own and picks out which
// stages executed during each engine call.
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvant {

struct StageRun {
    std::vector<std::string> executed; // stages whose Execute succeeded, in order
    std::vector<std::string> failed;   // stages whose Execute failed
};

// Parses one diagnostic line: true for a "<Stage>->Validate: Executing ... SUCCEEDED|FAILED"
// line, with the stage's name and the outcome.
bool ParseExecutedLine(const std::string& line, std::string& stage, bool& succeeded);

class EngineOutput {
public:
    EngineOutput() = default;
    EngineOutput(const EngineOutput&) = delete;
    EngineOutput& operator=(const EngineOutput&) = delete;
    ~EngineOutput();

    // Points descriptor 1 at a pipe; the command's own output goes to
    // Console() from then on. With passThrough the engine's lines are
    // copied to the console as well.
    bool Start(bool passThrough, std::string& error);
    // Puts descriptor 1 back and stops the reader.
    void Stop();
    std::FILE* Console() const { return console_ ? console_ : stdout; }

    // Runs fn and gives the stages that executed during it. Calls from
    // several threads take turns, since every engine prints on the same
    // descriptor; fn must not call Capture.
    StageRun Capture(const std::function<void()>& fn);

private:
    void ReadLoop();
    void TakeLine(const std::string& line);

    int readFd_ = -1;
    int savedFd_ = -1;
    std::FILE* console_ = nullptr;
    bool passThrough_ = false;
    std::thread reader_;
    std::mutex calls_;
    std::mutex mutex_;
    std::condition_variable seen_;
    unsigned long markSent_ = 0;
    unsigned long markSeen_ = 0;
    bool readerDone_ = false;
    StageRun current_;
};

} // namespace quorvant
