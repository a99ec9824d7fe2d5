#pragma once
// Helpers for the tests of `quorvant video`: clips made with ffmpeg from the
// bundled photo, facts about a video from ffprobe, and its frames decoded to
// raw rgb24 in memory, one decoded frame per stored frame.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TestSupport.h"

namespace QuorvantTest {

inline bool HaveFfmpeg()
{
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0 && std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

// Runs ffmpeg with the arguments (after "ffmpeg -nostdin -v error -y"); true on success.
inline bool Ffmpeg(std::vector<std::string> args, std::string* out = nullptr)
{
    args.insert(args.begin(), {"/usr/bin/env", "ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"});
    const CommandRun run = RunCommand(args);
    if (out)
        *out = run.out;
    if (run.exitCode != 0)
        ADD_FAILURE() << "ffmpeg failed: " << run.err;
    return run.exitCode == 0;
}

inline std::string SamplePhoto() { return SourceDir() + "/samples/coffee.png"; }

// A pan across the bundled photo (600 x 400): a window of 5/4 of the clip's
// size moves right and down over it, scaled to width x height, H.264 (4:4:4
// for an odd size) in the container of path's extension, with a 440 Hz tone
// (AAC) unless audio is false.
inline bool MakePanClip(const std::string& path, int width, int height, double seconds, int fps, bool audio = true)
{
    const std::string w = std::to_string(width * 5 / 4), h = std::to_string(height * 5 / 4);
    const char* chroma = width % 2 == 0 && height % 2 == 0 ? "yuv420p" : "yuv444p";
    const std::string filter = "[0:v]crop=w=" + w + ":h=" + h + ":x='(iw-" + w + ")*t/" + std::to_string(seconds) +
                               "':y='(ih-" + h + ")*t/" + std::to_string(seconds) + "',scale=" + std::to_string(width) +
                               ":" + std::to_string(height) + ",format=" + chroma + "[v]";
    std::vector<std::string> args = {"-loop", "1", "-framerate", std::to_string(fps), "-i", SamplePhoto()};
    if (audio)
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds)});
    args.insert(args.end(), {"-filter_complex", filter, "-map", "[v]"});
    if (audio)
        args.insert(args.end(), {"-map", "1:a", "-c:a", "aac"});
    args.insert(args.end(), {"-t", std::to_string(seconds), "-r", std::to_string(fps), "-c:v", "libx264", path});
    return Ffmpeg(args);
}

// The photo, scaled, repeated for the given time: every frame the same
// pixels (lossless FFV1 in Matroska), no audio.
inline bool MakeStillClip(const std::string& path, int width, int height, double seconds, int fps)
{
    return Ffmpeg({"-loop", "1", "-framerate", std::to_string(fps), "-i", SamplePhoto(), "-vf",
                   "scale=" + std::to_string(width) + ":" + std::to_string(height), "-t", std::to_string(seconds),
                   "-c:v", "ffv1", "-pix_fmt", "bgr0", path});
}

struct StreamFacts {
    std::map<std::string, std::string> video; // the first video stream's fields
    std::vector<std::string> audioCodecs;
    std::string formatName;
    double duration = -1;
    std::string Video(const std::string& key) const
    {
        const auto it = video.find(key);
        return it == video.end() ? "" : it->second;
    }
};

// ffprobe's view of a file, frames counted by decoding.
inline StreamFacts Probe(const std::string& path)
{
    const CommandRun run = RunCommand({"/usr/bin/env", "ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                       "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,"
                                       "pix_fmt,color_range,color_space,color_primaries,color_transfer:"
                                       "format=format_name,duration",
                                       "-of", "default", path});
    StreamFacts facts;
    std::istringstream in(run.out);
    std::map<std::string, std::string> fields;
    bool haveVideo = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "[/STREAM]") {
            if (fields["codec_type"] == "audio")
                facts.audioCodecs.push_back(fields["codec_name"]);
            else if (fields["codec_type"] == "video" && !haveVideo) {
                facts.video = fields;
                haveVideo = true;
            }
            fields.clear();
        } else if (line == "[/FORMAT]") {
            facts.formatName = fields["format_name"];
            facts.duration = std::atof(fields["duration"].c_str());
        } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return facts;
}

// A hash of every audio packet, as stored: equal for audio copied unchanged.
inline std::string AudioPacketsHash(const std::string& path)
{
    std::string out;
    Ffmpeg({"-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"}, &out);
    return out;
}

using Frame = std::vector<std::uint8_t>;

// Every stored frame as rgb24 bytes (no frames added or dropped), through
// the filter when one is given.
inline std::vector<Frame> DecodeFrames(const std::string& path, int width, int height, const std::string& filter = "")
{
    std::string raw;
    std::vector<std::string> args = {"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough"};
    if (!filter.empty())
        args.insert(args.end(), {"-vf", filter});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    Ffmpeg(args, &raw);
    const std::size_t size = static_cast<std::size_t>(width) * height * 3;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at + size <= raw.size(); at += size)
        frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                            raw.begin() + static_cast<std::ptrdiff_t>(at + size));
    if (raw.size() % size != 0)
        ADD_FAILURE() << path << ": " << raw.size() << " bytes is no whole number of frames";
    return frames;
}

// The time the audio packets span, from the first one's start to the last
// one's end, in seconds; -1 without audio.
inline double AudioSeconds(const std::string& path)
{
    const CommandRun run = RunCommand({"/usr/bin/env", "ffprobe", "-v", "error", "-select_streams", "a:0",
                                       "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0", path});
    std::istringstream in(run.out);
    double first = -1, end = -1;
    for (std::string line; std::getline(in, line);) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const double pts = std::atof(line.c_str()), duration = std::atof(line.c_str() + comma + 1);
        if (first < 0)
            first = pts;
        end = std::max(end, pts + duration);
    }
    return first < 0 ? -1 : end - first;
}

// Every stored frame as rgb48 samples (little-endian words), for deep clips.
inline std::vector<std::vector<std::uint16_t>> DecodeDeepFrames(const std::string& path, int width, int height)
{
    std::string raw;
    Ffmpeg({"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb48le", "-"},
           &raw);
    const std::size_t samples = static_cast<std::size_t>(width) * height * 3;
    std::vector<std::vector<std::uint16_t>> frames;
    for (std::size_t at = 0; at + samples * 2 <= raw.size(); at += samples * 2) {
        std::vector<std::uint16_t> frame(samples);
        std::memcpy(frame.data(), raw.data() + at, samples * 2);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The mean absolute difference of two frames' samples.
inline double MeanDifference(const Frame& a, const Frame& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        sum += static_cast<std::uint64_t>(std::abs(int{a[k]} - int{b[k]}));
    return static_cast<double>(sum) / static_cast<double>(a.size());
}

// Frame number index of a video as a PNG, exactly as decoded (rgb24).
inline bool ExtractFrame(const std::string& video, int index, const std::string& png)
{
    return Ffmpeg({"-i", video, "-vf", "select=eq(n\\," + std::to_string(index) + ")", "-fps_mode", "passthrough",
                   "-frames:v", "1", "-pix_fmt", "rgb24", png});
}

// The mean absolute change of the samples between consecutive frames.
inline double MeanChange(const std::vector<Frame>& frames)
{
    if (frames.size() < 2)
        return 0;
    double total = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < frames[i].size(); ++k)
            sum += static_cast<std::uint64_t>(std::abs(int{frames[i][k]} - int{frames[i - 1][k]}));
        total += static_cast<double>(sum) / static_cast<double>(frames[i].size());
    }
    return total / static_cast<double>(frames.size() - 1);
}

} // namespace QuorvantTest
