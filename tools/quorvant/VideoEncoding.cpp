#include "VideoEncoding.h"

#include <algorithm>
#include <cctype>

namespace quorvant {

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// ffmpeg takes "a:b.mp4" for a protocol "a"; the file protocol says it is a file.
std::string AsFile(const std::string& path)
{
    return "file:" + path;
}

struct CodecDefaults {
    const char* name;
    int crf;                      // the default quality
    std::vector<const char*> extra; // settings after -crf
};

const std::vector<CodecDefaults>& QualityCodecs()
{
    static const std::vector<CodecDefaults> codecs = {
        {"libx264", 18, {"-preset", "medium"}},
        {"libx264rgb", 18, {"-preset", "medium"}},
        {"libx265", 18, {"-preset", "medium"}},
        {"libvpx-vp9", 31, {"-b:v", "0", "-row-mt", "1", "-deadline", "good", "-cpu-used", "4"}},
        {"libaom-av1", 31, {"-b:v", "0", "-row-mt", "1", "-cpu-used", "6"}},
        {"libsvtav1", 31, {"-preset", "8"}},
    };
    return codecs;
}

} // namespace

bool ContainerFor(const std::string& path, Container& container)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string ext = Lower(path.substr(dot + 1));
    static const std::vector<Container> known = {
        {"mp4", "mp4", "libx264", true, {}},
        {"mov", "mov", "libx264", true, {}},
        {"mkv", "matroska", "libx264", true, {}},
        {"webm", "webm", "libvpx-vp9", true, {"opus", "vorbis"}},
        {"gif", "gif", "gif", false, {}},
    };
    for (const Container& c : known)
        if (c.extension == ext) {
            container = c;
            return true;
        }
    return false;
}

bool CodecArguments(const std::string& codec, int crf, int width, int height, std::vector<std::string>& args,
                    std::string& error)
{
    args = {"-c:v", codec};
    for (const CodecDefaults& c : QualityCodecs()) {
        if (codec != c.name)
            continue;
        args.push_back("-crf");
        args.push_back(std::to_string(crf >= 0 ? crf : c.crf));
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        if (codec == "libx264rgb") {
            args.insert(args.end(), {"-pix_fmt", "bgr24"});
        } else {
            // 4:2:0 needs even sides; an odd one keeps its size with full chroma.
            const bool even = width % 2 == 0 && height % 2 == 0;
            args.insert(args.end(), {"-pix_fmt", even || codec == "libvpx-vp9" ? "yuv420p" : "yuv444p"});
        }
        return true;
    }
    if (crf >= 0) {
        std::string names;
        for (const CodecDefaults& c : QualityCodecs())
            names += std::string(names.empty() ? "" : ", ") + c.name;
        error = "--crf does not apply to codec " + codec + " (it does to " + names + ")";
        return false;
    }
    // Lossless: the frames exactly as the engine made them.
    if (codec == "ffv1")
        args.insert(args.end(), {"-pix_fmt", "bgr0"});
    return true;
}

std::string AudioProblem(const Container& container, const VideoInfo& info)
{
    if (!container.holdsAudio || container.audioCodecs.empty())
        return "";
    for (const std::string& codec : info.audioCodecs)
        if (std::find(container.audioCodecs.begin(), container.audioCodecs.end(), codec) ==
            container.audioCodecs.end()) {
            std::string allowed;
            for (const std::string& a : container.audioCodecs)
                allowed += std::string(allowed.empty() ? "" : " or ") + a;
            return "its " + codec + " audio cannot be copied into " + container.extension + ", which holds only " +
                   allowed + " sound (use .mkv or .mp4)";
        }
    return "";
}

std::vector<std::string> DecoderArguments(const std::string& ffmpeg, const std::string& input, const VideoInfo& info)
{
    return {ffmpeg, "-nostdin", "-hide_banner", "-v", "error", "-xerror", "-i", AsFile(input),
            "-map", "0:" + std::to_string(info.streamIndex), "-fps_mode", "passthrough",
            "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"};
}

std::vector<std::string> EncoderArguments(const std::string& ffmpeg, const std::string& input, const VideoInfo& info,
                                          const Container& container, const std::vector<std::string>& codecArgs,
                                          const std::string& file)
{
    std::vector<std::string> args = {ffmpeg, "-nostdin", "-hide_banner", "-v", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "bgr24",
                                     "-video_size", std::to_string(info.width) + "x" + std::to_string(info.height),
                                     "-framerate", info.rate, "-i", "pipe:0"};
    const bool audio = container.holdsAudio && !info.audioCodecs.empty();
    if (audio)
        args.insert(args.end(), {"-i", AsFile(input)});
    if (container.muxer == "gif" && codecArgs.size() == 2 && codecArgs[1] == "gif") {
        // One palette made for the whole clip, so colours do not jump between frames.
        args.insert(args.end(), {"-filter_complex", "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse[v]",
                                 "-map", "[v]"});
    } else {
        args.insert(args.end(), {"-map", "0:v:0"});
    }
    if (audio)
        args.insert(args.end(), {"-map", "1:a", "-c:a", "copy"});
    args.insert(args.end(), codecArgs.begin(), codecArgs.end());
    args.insert(args.end(), {"-fps_mode", "passthrough", "-f", container.muxer, AsFile(file)});
    return args;
}

} // namespace quorvant
