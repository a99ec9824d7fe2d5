#pragma once
// A GIF's palette, made once before the frames are encoded: a few frames
// spread over the part of the clip that is read (key frames near evenly
// spaced times, which are quick to reach; the first frame when the input is
// a pipe), abstracted with the run's look, and ffmpeg's palettegen over
// them. The encoder then maps each frame to it as it comes, instead of
// holding every frame until a palette of the whole clip is known.
#include <string>
#include <vector>

#include "VideoEncoding.h"
#include "VideoEngine.h"

namespace quorvant {

class GifPalette {
public:
    GifPalette() = default;
    GifPalette(const GifPalette&) = delete;
    GifPalette& operator=(const GifPalette&) = delete;
    ~GifPalette();

    // head: the first bytes of standard input when the input is "-";
    // engines: how many abstract the samples side by side. False with a
    // reason.
    bool Make(EngineApi& api, const std::string& ffmpeg, const std::string& input, const VideoInfo& info,
              const TimeRange& range, const std::string* head, const FrameLook& look, const FrameShape& shape,
              unsigned engines, std::string& why);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// GIFs of every Nth frame, made side by side by N encoders (frame i in part
// i % N, each frame whole: no part knows the frame before it), put together
// into one GIF in output: the first part's header, then the frames in their
// order. False with a reason when a part is no GIF of that kind.
bool MergeGifParts(const std::vector<std::string>& parts, const std::string& output, std::string& why);

} // namespace quorvant
