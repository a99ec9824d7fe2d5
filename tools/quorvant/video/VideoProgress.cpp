#include "VideoProgress.h"

#include <cmath>
#include <cstdio>

namespace quorvant {

ProgressLine::ProgressLine(bool shown, long long total)
    : shown_(shown), total_(total), start_(std::chrono::steady_clock::now()), last_(start_)
{}

void ProgressLine::Update(long long frames)
{
    if (!shown_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(250))
        return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
    char line[160];
    if (total_ > 0 && fps > 0) {
        const long long left = total_ > frames ? total_ - frames : 0;
        const long long secondsLeft = std::llround(static_cast<double>(left) / fps);
        std::snprintf(line, sizeof line, "frame %lld of %lld, %.1f frames/s, %lld:%02lld left", frames, total_, fps,
                      secondsLeft / 60, secondsLeft % 60);
    } else {
        std::snprintf(line, sizeof line, "frame %lld, %.1f frames/s", frames, fps);
    }
    std::fprintf(stderr, "\r\033[Kquorvant video: %s", line);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::Finish()
{
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    drawn_ = false;
}

} // namespace quorvant
