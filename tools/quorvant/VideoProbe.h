#pragma once
// What ffprobe tells about an input video, and which encoders ffmpeg has.
#include <string>
#include <vector>

namespace quorvant {

struct VideoInfo {
    int streamIndex = -1;        // the video stream that is read (not cover art)
    std::string codec;
    int width = 0, height = 0;   // as shown, after the stream's rotation
    std::string rate;            // frames per second as a fraction, "30000/1001"
    double fps = 0;
    long long frames = -1;       // -1 when the container does not say
    double duration = -1;        // seconds; -1 when unknown
    std::vector<std::string> audioCodecs; // one per audio stream, in order
};

// Parses ffprobe's "default" output (sections [STREAM] ... [/STREAM] and
// [FORMAT]); false with the reason when there is no video stream in it.
bool ParseProbeOutput(const std::string& text, VideoInfo& info, std::string& error);

// Runs ffprobe on path; false with a one-line reason.
bool ProbeVideo(const std::string& ffprobe, const std::string& path, VideoInfo& info, std::string& error);

// True when ffmpeg lists a video encoder of that name; false with the reason
// when there is none or ffmpeg could not be asked.
bool HasVideoEncoder(const std::string& ffmpeg, const std::string& name, std::string& error);

} // namespace quorvant
