#include "VideoGif.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "VideoChild.h"

namespace quorvant {

namespace {

// Frames the palette is made from.
constexpr int kSampleFrames = 8;

} // namespace

GifPalette::~GifPalette()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool GifPalette::Make(EngineApi& api, const std::string& ffmpeg, const std::string& input, const VideoInfo& info,
                      const TimeRange& range, const std::string* head, const FrameLook& look,
                      const FrameShape& shape, std::string& why)
{
    // The times to sample, within the range that is read.
    double span = info.duration > 0 ? info.duration - range.start : 0;
    if (range.duration > 0)
        span = span > 0 ? std::min(span, range.duration) : range.duration;
    if (range.frames >= 0 && info.fps > 0)
        span = std::min(span > 0 ? span : 1e30, static_cast<double>(range.frames) / info.fps);
    const int samples = head || !(span > 0) ? 1 : kSampleFrames;

    // ffmpeg takes a while to start and to reach a key frame: the samples
    // are decoded side by side (each thread waits for its own child).
    std::vector<std::string> raw(static_cast<std::size_t>(samples));
    std::vector<std::string> errors(raw.size());
    std::vector<char> decoded(raw.size(), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < samples; ++i) {
        const double at = samples == 1 ? range.start : range.start + span * (i + 0.5) / samples;
        threads.emplace_back([&, i, at] {
            const auto k = static_cast<std::size_t>(i);
            decoded[k] = RunForOutput(SampleFrameArguments(ffmpeg, input, info, at), raw[k], errors[k], head);
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::string frames;
    std::vector<unsigned char> out;
    LookPlan plan;
    VideoEngine engine(api);
    bool started = false;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        if (!decoded[k]) {
            why = "cannot decode a sample frame: " + errors[k];
            return false;
        }
        if (raw[k].size() < shape.InputBytes())
            continue; // past the end
        const auto* rgb = reinterpret_cast<const unsigned char*>(raw[k].data());
        if (!started && (!plan.Prepare(api, look, shape, rgb, why) || !engine.Start(plan, shape, rgb, why)))
            return false;
        started = true;
        if (!engine.Process(rgb, out, why))
            return false;
        frames.append(reinterpret_cast<const char*>(out.data()), out.size());
        std::string().swap(raw[k]);
    }
    if (frames.empty()) {
        why = "no frame could be decoded";
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvant-video-palette-XXXXXX.png";
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) {
        why = "cannot make a temporary file from " + pattern + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    path_ = pattern;
    std::string ignored, error;
    if (!RunForOutput(PaletteArguments(ffmpeg, shape.outWidth, shape.outHeight, path_), ignored, error, &frames)) {
        why = "ffmpeg's palettegen failed: " + error;
        return false;
    }
    return true;
}

} // namespace quorvant
