#include "VideoProbe.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <sstream>

#include "VideoChild.h"

namespace quorvant {

namespace {

using Fields = std::map<std::string, std::string>;

double Fraction(const std::string& text)
{
    const std::size_t slash = text.find('/');
    const double num = std::strtod(text.c_str(), nullptr);
    if (slash == std::string::npos)
        return num;
    const double den = std::strtod(text.c_str() + slash + 1, nullptr);
    return den > 0 ? num / den : 0;
}

double Number(const Fields& f, const std::string& key, double missing)
{
    const auto it = f.find(key);
    if (it == f.end() || it->second.empty() || it->second == "N/A")
        return missing;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v) ? v : missing;
}

std::string Text(const Fields& f, const std::string& key)
{
    const auto it = f.find(key);
    return it == f.end() ? "" : it->second;
}

// A colour tag, empty when the stream leaves it open.
std::string Tag(const Fields& f, const std::string& key)
{
    const std::string value = Text(f, key);
    return value == "unknown" || value == "unspecified" || value == "reserved" || value == "N/A" ? "" : value;
}

// Bits a sample of a pixel format by its name: "yuv420p10le" 10, "rgb48le" 16.
int BitsOfPixelFormat(const std::string& format)
{
    for (const char* wide : {"rgb48", "bgr48", "rgba64", "bgra64", "ya16"})
        if (format.find(wide) != std::string::npos)
            return 16;
    std::size_t end = format.size();
    if (end >= 2 && (format.compare(end - 2, 2, "le") == 0 || format.compare(end - 2, 2, "be") == 0))
        end -= 2;
    std::size_t digits = end;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(format[digits - 1])))
        --digits;
    if (digits == end || digits == 0 || end - digits > 2)
        return 8;
    // Only a depth after the layout letters: "yuv420p10", "gray12", "gbrp16".
    const char before = format[digits - 1];
    if (before != 'p' && format.compare(0, 4, "gray") != 0)
        return 8;
    return std::atoi(format.substr(digits, end - digits).c_str());
}

} // namespace

bool ParseProbeOutput(const std::string& text, VideoInfo& info, std::string& error)
{
    std::vector<Fields> streams;
    Fields format;
    Fields* current = nullptr;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "[STREAM]") {
            streams.emplace_back();
            current = &streams.back();
        } else if (line == "[FORMAT]") {
            current = &format;
        } else if (line == "[/STREAM]" || line == "[/FORMAT]") {
            current = nullptr;
        } else if (current && !line.empty() && line[0] != '[') {
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos)
                (*current)[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    info = VideoInfo{};
    for (const Fields& s : streams) {
        const std::string type = Text(s, "codec_type");
        if (type == "audio") {
            info.audioCodecs.push_back(Text(s, "codec_name"));
            continue;
        }
        // Cover art of a music file is a video stream of one picture.
        if (type != "video" || Text(s, "DISPOSITION:attached_pic") == "1" || info.streamIndex >= 0)
            continue;
        info.streamIndex = static_cast<int>(Number(s, "index", -1));
        info.codec = Text(s, "codec_name");
        info.width = static_cast<int>(Number(s, "width", 0));
        info.height = static_cast<int>(Number(s, "height", 0));
        const long rotation = std::lround(std::fabs(Number(s, "rotation", 0)));
        if (rotation % 180 == 90)
            std::swap(info.width, info.height);
        // The average rate keeps the duration of a clip whose rate varies;
        // the container's base rate stands in when there is no average.
        info.rate = Text(s, "avg_frame_rate");
        if (Fraction(info.rate) <= 0)
            info.rate = Text(s, "r_frame_rate");
        info.fps = Fraction(info.rate);
        info.frames = static_cast<long long>(Number(s, "nb_frames", -1));
        info.duration = Number(s, "duration", -1);
        info.pixelFormat = Text(s, "pix_fmt");
        info.colourRange = Tag(s, "color_range");
        info.colourMatrix = Tag(s, "color_space");
        info.colourPrimaries = Tag(s, "color_primaries");
        info.colourTransfer = Tag(s, "color_transfer");
        info.bitsPerSample =
            std::max(BitsOfPixelFormat(info.pixelFormat), static_cast<int>(Number(s, "bits_per_raw_sample", 8)));
    }
    if (info.duration < 0)
        info.duration = Number(format, "duration", -1);
    if (info.streamIndex < 0) {
        error = "has no video stream";
        return false;
    }
    if (info.width <= 0 || info.height <= 0) {
        error = "its video stream has no picture size";
        return false;
    }
    if (!(info.fps > 0) || info.fps > 1000) {
        error = "its video stream has no usable frame rate ('" + info.rate + "')";
        return false;
    }
    return true;
}

bool ProbeVideo(const std::string& ffprobe, const std::string& path, VideoInfo& info, std::string& error,
                const std::string* head)
{
    std::string out;
    // The name goes through -i, so that one beginning with '-' is no option.
    const std::vector<std::string> args = {
        ffprobe, "-v", "error", "-show_entries",
        // One argument, joined from several literals.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "stream=index,codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate,nb_frames,duration,"
        "pix_fmt,bits_per_raw_sample,color_range,color_space,color_primaries,color_transfer:"
        "stream_disposition=attached_pic:stream_side_data=rotation:format=duration",
        "-of", "default", "-i", head ? "pipe:0" : path};
    if (!RunForOutput(args, out, error, head)) {
        error = "cannot read it as a video: " + (error.empty() ? std::string("ffprobe failed") : error);
        return false;
    }
    return ParseProbeOutput(out, info, error);
}

bool HasVideoEncoder(const std::string& ffmpeg, const std::string& name, std::string& error)
{
    std::string out;
    if (!RunForOutput({ffmpeg, "-hide_banner", "-nostdin", "-encoders"}, out, error)) {
        error = "cannot ask ffmpeg for its encoders: " + error;
        return false;
    }
    // " V....D libx264              libx264 H.264 / AVC ..." after a "------" line.
    std::istringstream in(out);
    bool listing = false;
    for (std::string line; std::getline(in, line);) {
        if (!listing) {
            listing = line.find("------") != std::string::npos;
            continue;
        }
        std::istringstream fields(line);
        std::string flags, encoder;
        fields >> flags >> encoder;
        if (encoder != name)
            continue;
        if (!flags.empty() && flags[0] == 'V')
            return true;
        error = "unknown video codec '" + name + "': ffmpeg's " + name + " is not a video encoder";
        return false;
    }
    error = "unknown video codec '" + name + "': ffmpeg has no encoder of that name (see ffmpeg -encoders)";
    return false;
}

} // namespace quorvant
