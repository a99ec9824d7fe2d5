#pragma once
// What ffprobe tells about an input video, and which encoders ffmpeg has.
#include <string>
#include <vector>

namespace quorvant {

struct VideoInfo {
    int streamIndex = -1; // the video stream that is read (not cover art)
    std::string codec;
    int width = 0, height = 0; // as shown, after the stream's rotation
    std::string rate;          // frames per second as a fraction, "30000/1001"
    double fps = 0;
    long long frames = -1;                // -1 when the container does not say
    double duration = -1;                 // seconds; -1 when unknown
    std::vector<std::string> audioCodecs; // one per audio stream, in order
    // The colour as the stream tags it; empty when it says nothing (or "unknown").
    std::string pixelFormat;     // "yuv420p10le"
    std::string colourRange;     // "tv" or "pc"
    std::string colourMatrix;    // ffprobe's color_space: "bt709", "smpte170m", "bt2020nc" ...
    std::string colourPrimaries; // "bt709" ...
    std::string colourTransfer;  // "bt709", "smpte2084" ...
    int bitsPerSample = 8;       // 8, or more for a high-depth stream
};

// True when the stream holds more than 8 bits a sample (10-bit H.264, 16-bit FFV1 ...).
inline bool HighDepth(const VideoInfo& info) { return info.bitsPerSample > 8; }

// Parses ffprobe's "default" output (sections [STREAM] ... [/STREAM] and
// [FORMAT]); false with the reason when there is no video stream in it.
bool ParseProbeOutput(const std::string& text, VideoInfo& info, std::string& error);

// Runs ffprobe on path; false with a one-line reason. With head (the first
// bytes of a stream that cannot be read twice, standard input) ffprobe reads
// those from a pipe instead of path.
bool ProbeVideo(const std::string& ffprobe, const std::string& path, VideoInfo& info, std::string& error,
                const std::string* head = nullptr);

// True when ffmpeg lists a video encoder of that name; false with the reason
// when there is none or ffmpeg could not be asked.
bool HasVideoEncoder(const std::string& ffmpeg, const std::string& name, std::string& error);

} // namespace quorvant
