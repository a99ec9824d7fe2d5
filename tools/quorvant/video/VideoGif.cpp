#include "VideoGif.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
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
                      const TimeRange& range, const std::string* head, const FrameLook& look, const FrameShape& shape,
                      unsigned engines, std::string& why)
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
        // A pipe cannot seek: its sample is the first frame of its head.
        const double at = head ? 0 : samples == 1 ? range.start : range.start + span * (i + 0.5) / samples;
        threads.emplace_back([&, i, at] {
            const auto k = static_cast<std::size_t>(i);
            decoded[k] = RunForOutput(SampleFrameArguments(ffmpeg, input, info, at), raw[k], errors[k], head);
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::vector<std::size_t> usable;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        if (!decoded[k]) {
            why = "cannot decode a sample frame: " + errors[k];
            return false;
        }
        if (raw[k].size() >= shape.InputBytes())
            usable.push_back(k); // not past the end
    }
    if (usable.empty()) {
        why = "no frame could be decoded";
        return false;
    }
    // The look prepared on the first sample, the samples abstracted by
    // engines side by side, as the frames of the run will be.
    LookPlan plan;
    auto rgbOf = [&](std::size_t k) { return reinterpret_cast<const unsigned char*>(raw[k].data()); };
    if (!plan.Prepare(api, look, shape, rgbOf(usable[0]), why))
        return false;
    const std::size_t workers = std::min<std::size_t>(std::max(1u, engines), usable.size());
    std::vector<std::vector<unsigned char>> outs(usable.size());
    std::vector<std::string> failures(workers);
    std::vector<std::unique_ptr<VideoEngine>> sampleEngines;
    for (std::size_t w = 0; w < workers; ++w) {
        sampleEngines.push_back(std::make_unique<VideoEngine>(api));
        if (!sampleEngines.back()->Create(why))
            return false;
    }
    threads.clear();
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            VideoEngine& engine = *sampleEngines[w];
            for (std::size_t i = w; i < usable.size() && failures[w].empty(); i += workers) {
                const unsigned char* rgb = rgbOf(usable[i]);
                std::string failure;
                if ((!engine.Started() && !engine.Start(plan, shape, rgb, failure)) ||
                    !engine.Process(rgb, outs[i], failure))
                    failures[w] = failure.empty() ? "the engine failed" : failure;
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::string frames;
    for (std::size_t w = 0; w < workers; ++w)
        if (!failures[w].empty()) {
            why = failures[w];
            return false;
        }
    for (const std::vector<unsigned char>& out : outs)
        frames.append(reinterpret_cast<const char*>(out.data()), out.size());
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

namespace {

// A GIF in memory (mapped): where its frames lie, each from its graphic
// control extension to the end of its image data.
struct GifLayout {
    std::size_t headerEnd = 0; // the header, the global colour table and the extensions before any frame
    std::vector<std::pair<std::size_t, std::size_t>> frames; // offset and length
};

// Skips data sub-blocks from pos; false when they run past the end.
bool SkipSubBlocks(const unsigned char* data, std::size_t size, std::size_t& pos)
{
    while (pos < size) {
        const std::size_t length = data[pos++];
        if (length == 0)
            return true;
        pos += length;
    }
    return false;
}

bool ParseGif(const unsigned char* data, std::size_t size, GifLayout& layout)
{
    if (size < 13 || (std::memcmp(data, "GIF89a", 6) != 0 && std::memcmp(data, "GIF87a", 6) != 0))
        return false;
    std::size_t pos = 13;
    if (data[10] & 0x80)
        pos += std::size_t{3} << ((data[10] & 7) + 1);
    std::size_t frameStart = 0;
    bool inFrame = false;
    while (pos < size) {
        const unsigned char block = data[pos];
        if (block == 0x3B)
            return layout.headerEnd > 0;
        if (block == 0x21 && pos + 1 < size) {
            // A graphic control extension opens a frame; other extensions
            // before the first frame belong to the header.
            if (!inFrame && (data[pos + 1] == 0xF9 || !layout.frames.empty())) {
                frameStart = pos;
                inFrame = true;
            }
            pos += 2;
            if (!SkipSubBlocks(data, size, pos))
                return false;
        } else if (block == 0x2C && pos + 10 <= size) {
            if (!inFrame)
                frameStart = pos;
            if (layout.frames.empty())
                layout.headerEnd = frameStart;
            const unsigned char packed = data[pos + 9];
            pos += 10;
            if (packed & 0x80)
                pos += std::size_t{3} << ((packed & 7) + 1);
            pos += 1; // the LZW code size
            if (pos > size || !SkipSubBlocks(data, size, pos))
                return false;
            layout.frames.emplace_back(frameStart, pos - frameStart);
            inFrame = false;
        } else {
            return false;
        }
    }
    return false;
}

struct Mapped {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    ~Mapped()
    {
        if (data)
            ::munmap(const_cast<unsigned char*>(data), size);
    }
};

bool Map(const std::string& path, Mapped& mapped, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
        why = path + ": " + (fd < 0 ? std::strerror(errno) : "empty");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    mapped.data = static_cast<const unsigned char*>(at);
    mapped.size = static_cast<std::size_t>(st.st_size);
    return true;
}

} // namespace

bool MergeGifParts(const std::vector<std::string>& parts, const std::string& output, std::string& why)
{
    std::vector<Mapped> mapped(parts.size());
    std::vector<GifLayout> layouts(parts.size());
    std::size_t total = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (!Map(parts[k], mapped[k], why))
            return false;
        if (!ParseGif(mapped[k].data, mapped[k].size, layouts[k])) {
            why = "the GIF encoder wrote what is no GIF of whole frames";
            return false;
        }
        total += layouts[k].frames.size();
    }
    // Part k holds frames k, k + N, ...: the first parts one more when the
    // frames do not divide evenly.
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::size_t expected = (total + parts.size() - 1 - k) / parts.size();
        // The same screen and global colours in every part (one palette).
        const unsigned char packed = mapped[0].data[10];
        const std::size_t screen = 13 + ((packed & 0x80) ? std::size_t{3} << ((packed & 7) + 1) : 0);
        if (layouts[k].frames.size() != expected || layouts[k].headerEnd < screen ||
            std::memcmp(mapped[k].data, mapped[0].data, screen) != 0) {
            why = "the GIF encoders' parts do not fit together";
            return false;
        }
    }
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    std::string buffer;
    auto flush = [&](bool always) {
        if (!always && buffer.size() < (1u << 20))
            return true;
        const char* at = buffer.data();
        std::size_t left = buffer.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, at, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
            left -= static_cast<std::size_t>(n);
        }
        buffer.clear();
        return true;
    };
    bool ok = true;
    buffer.append(reinterpret_cast<const char*>(mapped[0].data), layouts[0].headerEnd);
    for (std::size_t i = 0; ok && i < total; ++i) {
        const std::size_t k = i % parts.size();
        const auto [offset, length] = layouts[k].frames[i / parts.size()];
        buffer.append(reinterpret_cast<const char*>(mapped[k].data) + offset, length);
        ok = flush(false);
    }
    buffer.push_back(static_cast<char>(0x3B));
    ok = ok && flush(true);
    if (!ok)
        why = std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace quorvant
