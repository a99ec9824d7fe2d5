#pragma once
// The progress line of `quorvant video` on standard error: frames done, frames
// per second and the time left, redrawn at most four times a second; shown
// only when standard error is a terminal.
#include <chrono>

namespace quorvant {

class ProgressLine {
public:
    ProgressLine(bool shown, long long total);
    void Update(long long frames);
    // Clears the line.
    void Finish();

private:
    bool shown_;
    long long total_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

} // namespace quorvant
