#include "VideoEncoding.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quorvant {

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// ffmpeg takes "a:b.mp4" for a protocol "a"; the file protocol says it is a file.
std::string AsFile(const std::string& path) { return "file:" + path; }

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

struct CodecDefaults {
    const char* name;
    int crf;                        // the default quality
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

// swscale's name for a colour matrix ffprobe names; empty for one it has none
// for (RGB streams among them).
std::string ScaleMatrix(const std::string& matrix)
{
    if (matrix == "bt709" || matrix == "smpte170m" || matrix == "fcc" || matrix == "smpte240m")
        return matrix;
    if (matrix == "bt470bg")
        return "bt470";
    if (matrix == "bt2020nc" || matrix == "bt2020c")
        return "bt2020";
    return "";
}

// The scale filter settings that convert with the stream's matrix and range
// on the side given ("in" or "out"); empty when it tags neither.
std::string ScaleSettings(const VideoInfo& info, const char* side)
{
    std::string settings;
    const std::string matrix = ScaleMatrix(info.colourMatrix);
    if (!matrix.empty())
        settings += std::string(side) + "_color_matrix=" + matrix;
    if (info.colourRange == "tv" || info.colourRange == "pc")
        settings += std::string(settings.empty() ? "" : ":") + side + "_range=" + info.colourRange;
    return settings;
}

bool IsRgbCodecSetting(const std::vector<std::string>& codecArgs)
{
    const auto format = std::find(codecArgs.begin(), codecArgs.end(), "-pix_fmt");
    if (format == codecArgs.end() || format + 1 == codecArgs.end())
        return false;
    const std::string& f = *(format + 1);
    return f.find("rgb") != std::string::npos || f.find("bgr") != std::string::npos || f.compare(0, 3, "gbr") == 0;
}

// The seconds of IN that are read, -1 for all of it after the start.
double RangeSeconds(const TimeRange& range, const VideoInfo& info)
{
    double seconds = range.duration;
    if (range.frames >= 0 && info.fps > 0) {
        const double framesTime = static_cast<double>(range.frames) / info.fps;
        seconds = seconds < 0 ? framesTime : std::min(seconds, framesTime);
    }
    return seconds;
}

} // namespace

bool ContainerNamed(const std::string& name, Container& container)
{
    static const std::vector<Container> known = {
        {"mp4", "mp4", "libx264", true, {}, true},      {"mov", "mov", "libx264", true, {}, false},
        {"mkv", "matroska", "libx264", true, {}, true}, {"avi", "avi", "libx264", true, {}, false},
        {"nut", "nut", "libx264", true, {}, true},      {"webm", "webm", "libvpx-vp9", true, {"opus", "vorbis"}, false},
        {"gif", "gif", "gif", false, {}, false},
    };
    const std::string lower = Lower(name);
    for (const Container& c : known)
        if (c.extension == lower) {
            container = c;
            return true;
        }
    return false;
}

bool ContainerFor(const std::string& path, Container& container)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    return ContainerNamed(path.substr(dot + 1), container);
}

bool CodecHoldsWideSamples(const std::string& codec)
{
    for (const char* wide : {"libx264", "libx265", "libvpx-vp9", "libaom-av1", "libsvtav1", "ffv1"})
        if (codec == wide)
            return true;
    return false;
}

bool CodecArguments(const std::string& codec, int crf, int width, int height, bool wide, std::vector<std::string>& args,
                    std::string& error)
{
    args = {"-c:v", codec};
    wide = wide && CodecHoldsWideSamples(codec);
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
            const bool half = even || codec == "libvpx-vp9" || codec == "libsvtav1";
            const std::string format = half ? "yuv420p" : "yuv444p";
            args.insert(args.end(), {"-pix_fmt", wide ? format + "10le" : format});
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
        args.insert(args.end(), {"-pix_fmt", wide ? "rgb48le" : "bgr0"});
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

std::vector<std::string> DecoderArguments(const std::string& ffmpeg, const Ends& ends, const VideoInfo& info,
                                          const TimeRange& range, bool wide)
{
    std::vector<std::string> args = {ffmpeg, "-nostdin", "-hide_banner", "-v", "error", "-xerror"};
    // From a file the seek decodes from the key frame before the start and
    // drops what lies before it, so the first frame is the one at start. A
    // pipe cannot seek (some demuxers would read it to its end trying): each
    // output drops what comes before the start itself.
    const bool fromPipe = ends.input == "-";
    std::vector<std::string> part;
    if (range.start > 0)
        part.insert(part.end(), {"-ss", Number(range.start)});
    if (range.duration > 0)
        part.insert(part.end(), {"-t", Number(range.duration)});
    if (!fromPipe)
        args.insert(args.end(), part.begin(), part.end());
    args.insert(args.end(), {"-i", fromPipe ? "pipe:0" : AsFile(ends.input), "-map",
                             "0:" + std::to_string(info.streamIndex), "-fps_mode", "passthrough"});
    if (fromPipe)
        args.insert(args.end(), part.begin(), part.end());
    if (const std::string settings = ScaleSettings(info, "in"); !settings.empty())
        args.insert(args.end(), {"-vf", "scale=" + settings});
    if (range.frames >= 0)
        args.insert(args.end(), {"-frames:v", std::to_string(range.frames)});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", wide ? "rgb48le" : "rgb24", "pipe:1"});
    if (ends.audioPipe) {
        args.insert(args.end(), {"-map", "0:a", "-c:a", "copy"});
        if (range.start > 0 && fromPipe)
            args.insert(args.end(), {"-ss", Number(range.start)});
        if (range.start > 0)
            args.insert(args.end(), {"-copypriorss:a", "0"});
        if (const double seconds = RangeSeconds(range, info); seconds > 0)
            args.insert(args.end(), {"-t", Number(seconds)});
        // Each packet goes out at once: the encoder waits for it.
        args.insert(args.end(), {"-flush_packets", "1", "-f", "nut", "pipe:3"});
    }
    return args;
}

std::vector<std::string> EncoderArguments(const std::string& ffmpeg, const Ends& ends, const VideoInfo& info,
                                          const Container& container, const TimeRange& range, const EncoderSetup& setup)
{
    std::vector<std::string> args = {ffmpeg,         "-nostdin",
                                     "-hide_banner", "-v",
                                     "error",        "-y",
                                     "-f",           "rawvideo",
                                     "-pix_fmt",     setup.wide ? "bgr48le" : "bgr24",
                                     "-video_size",  std::to_string(setup.width) + "x" + std::to_string(setup.height),
                                     "-framerate",   info.rate,
                                     "-i",           "pipe:0"};
    const bool audio = container.holdsAudio && !info.audioCodecs.empty();
    const bool gif = container.muxer == "gif" && setup.codecArgs.size() == 2 && setup.codecArgs[1] == "gif";
    if (audio && ends.audioPipe) {
        // The header names the codecs: nothing to wait for before the frames.
        args.insert(args.end(), {"-probesize", "32", "-analyzeduration", "0", "-f", "nut", "-i", "pipe:3"});
    } else if (audio) {
        if (range.start > 0)
            args.insert(args.end(), {"-ss", Number(range.start)});
        if (const double seconds = RangeSeconds(range, info); seconds > 0)
            args.insert(args.end(), {"-t", Number(seconds)});
        args.insert(args.end(), {"-i", AsFile(ends.input)});
    }
    if (gif && !setup.palette.empty()) {
        // One palette for the whole clip, made beforehand, so colours do not
        // jump between frames and no frame waits for the last.
        args.insert(args.end(), {"-i", AsFile(setup.palette), "-filter_complex",
                                 std::string("[0:v][1:v]paletteuse=") +
                                     (setup.gifFast ? "dither=bayer:bayer_scale=3" : "dither=sierra2_4a") + "[v]",
                                 "-map", "[v]"});
    } else {
        args.insert(args.end(), {"-map", "0:v:0"});
    }
    if (audio) {
        args.insert(args.end(), {"-map", "1:a", "-c:a", "copy"});
        // A copy starts at the seek: none of the packets before it (which
        // some muxers would keep, moved to the start).
        if (range.start > 0 && !ends.audioPipe)
            args.insert(args.end(), {"-copypriorss:a", "0"});
    }
    args.insert(args.end(), setup.codecArgs.begin(), setup.codecArgs.end());
    if (gif && setup.wholeFrames)
        args.insert(args.end(), {"-gifflags", "-offsetting-transdiff"});
    if (!gif) {
        // Back to the input's matrix and range, and its colour tags.
        const bool rgb = IsRgbCodecSetting(setup.codecArgs);
        if (!rgb) {
            if (const std::string settings = ScaleSettings(info, "out"); !settings.empty())
                args.insert(args.end(), {"-vf", "scale=" + settings});
            if (!info.colourRange.empty())
                args.insert(args.end(), {"-color_range", info.colourRange});
            if (!ScaleMatrix(info.colourMatrix).empty())
                args.insert(args.end(), {"-colorspace", info.colourMatrix});
        }
        if (!info.colourPrimaries.empty())
            args.insert(args.end(), {"-color_primaries", info.colourPrimaries});
        if (!info.colourTransfer.empty())
            args.insert(args.end(), {"-color_trc", info.colourTransfer});
    }
    args.insert(args.end(), {"-fps_mode", "passthrough"});
    if (ends.output == "-" && container.muxer == "mp4")
        args.insert(args.end(), {"-movflags", "frag_keyframe+delay_moov+default_base_moof"});
    args.insert(args.end(), {"-f", container.muxer, ends.output == "-" ? "pipe:1" : AsFile(ends.output)});
    return args;
}

std::vector<std::string> SampleFrameArguments(const std::string& ffmpeg, const std::string& input,
                                              const VideoInfo& info, double at)
{
    std::vector<std::string> args = {ffmpeg, "-nostdin", "-hide_banner", "-v", "error"};
    if (at > 0)
        args.insert(args.end(), {"-noaccurate_seek", "-ss", Number(at)});
    args.insert(args.end(),
                {"-i", input == "-" ? "pipe:0" : AsFile(input), "-map", "0:" + std::to_string(info.streamIndex)});
    if (const std::string settings = ScaleSettings(info, "in"); !settings.empty())
        args.insert(args.end(), {"-vf", "scale=" + settings});
    args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    return args;
}

std::vector<std::string> PaletteArguments(const std::string& ffmpeg, int width, int height, const std::string& file)
{
    // Every other pixel of a large frame is plenty for the colours' census.
    const bool large = std::max(width, height) > 1280;
    return {ffmpeg,      "-nostdin", "-hide_banner", "-v",
            "error",     "-y",       "-f",           "rawvideo",
            "-pix_fmt",  "bgr24",    "-video_size",  std::to_string(width) + "x" + std::to_string(height),
            "-i",        "pipe:0",   "-vf",          large ? "scale=iw/2:ih/2:flags=neighbor,palettegen" : "palettegen",
            "-frames:v", "1",        "-f",           "image2",
            "-c:v",      "png",      AsFile(file)};
}

} // namespace quorvant
