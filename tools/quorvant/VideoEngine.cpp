#include "VideoEngine.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "LookScaling.h"
#include "Picture.h"
#include "ValueCheck.h"

namespace quorvant {

VideoEngine::~VideoEngine()
{
    if (!lookPath_.empty())
        ::unlink(lookPath_.c_str());
    if (api_.qvtSetCopyOutFn)
        api_.qvtSetCopyOutFn(nullptr, 0);
}

void VideoEngine::Receive(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    auto* self = reinterpret_cast<VideoEngine*>(user);
    if (!self->target_)
        return;
    self->received_ = true;
    if (width != self->width_ || height != self->height_ || !pixels ||
        (channels != 1 && channels != 3 && channels != 4)) {
        self->wrongPicture_ = true;
        return;
    }
    std::vector<unsigned char>& out = *self->target_;
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    out.resize(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        unsigned char* dst = out.data() + row * static_cast<std::size_t>(y);
        if (channels == 3) {
            std::memcpy(dst, src, row);
        } else {
            for (int x = 0; x < width; ++x, src += channels, dst += 3) {
                dst[0] = src[0];
                dst[1] = src[channels == 1 ? 0 : 1];
                dst[2] = src[channels == 1 ? 0 : 2];
            }
        }
    }
}

namespace {

struct WideTarget {
    std::vector<unsigned char>* out;
    int width, height;
    bool received = false, wrong = false;
};

void ReceiveWide(int width, int height, const uint16_t* pixels, int stride, int channels, uintptr_t user)
{
    auto* target = reinterpret_cast<WideTarget*>(user);
    target->received = true;
    if (width != target->width || height != target->height || !pixels || (channels != 1 && channels != 3)) {
        target->wrong = true;
        return;
    }
    std::vector<unsigned char>& out = *target->out;
    const std::size_t row = static_cast<std::size_t>(width) * 6;
    out.resize(row * static_cast<std::size_t>(height));
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels);
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const uint16_t*>(bytes + static_cast<std::size_t>(y) * stride);
        auto* dst = reinterpret_cast<uint16_t*>(out.data() + row * static_cast<std::size_t>(y));
        if (channels == 3) {
            std::memcpy(dst, src, row);
        } else {
            for (int x = 0; x < width; ++x, dst += 3)
                dst[0] = dst[1] = dst[2] = src[x];
        }
    }
}

} // namespace

void VideoEngine::Attach()
{
    api_.qvtSetCopyOutFn(&Receive, reinterpret_cast<uintptr_t>(this));
}

bool VideoEngine::Load(const unsigned char* rgb, std::string& why)
{
    if (shape_.resize.set) {
        Picture frame;
        frame.width = shape_.width;
        frame.height = shape_.height;
        frame.depth = shape_.wide ? 16 : 8;
        frame.colour.assign(rgb, rgb + shape_.InputBytes());
        if (!ResizePicture(shape_.resize, frame, why))
            return false;
        resized_ = std::move(frame.colour);
        rgb = resized_.data();
    }
    const bool loaded =
        shape_.wide ? api_.qvtLoadImageFromMemory16(reinterpret_cast<const uint16_t*>(rgb), width_, height_,
                                                    width_ * 6, QVT_RGB)
                    : api_.qvtLoadImageFromMemory(rgb, width_, height_, width_ * 3, QVT_RGB);
    if (loaded && api_.qvtImageLoaded())
        return true;
    why = api_.LastError();
    if (why.empty())
        why = "the engine could not take the frame";
    return false;
}

bool VideoEngine::FetchWide(std::vector<unsigned char>& out, std::string& why)
{
    WideTarget target{&out, width_, height_};
    if (!api_.qvtGetImage16ViaCallback("CopyOutProcess", 0, &ReceiveWide, reinterpret_cast<uintptr_t>(&target)) ||
        !target.received || target.wrong) {
        why = target.wrong ? "the engine gave a picture of another size" : "the engine gave no picture";
        return false;
    }
    return true;
}

bool VideoEngine::Start(const FrameLook& look, const FrameShape& shape, const unsigned char* firstFrame,
                        std::string& why, std::vector<std::string>* warnings)
{
    shape_ = shape;
    width_ = shape.outWidth;
    height_ = shape.outHeight;
    if (!api_.qvtLoadImageFromMemory || (shape.wide && (!api_.qvtLoadImageFromMemory16 || !api_.qvtGetImage16ViaCallback))) {
        why = "the engine library lacks the loads from memory";
        return false;
    }
    if (!api_.Restart(why))
        return false;
    Attach();
    if (look.lookFile.empty() && look.sets.empty() && look.iterations == 0 && !look.scaleLook)
        return true;

    // As the picture command does: the look applied to the first frame, the
    // iterations run, and the result saved as one look that a fresh engine
    // replays; frames then get exactly what a still of them gets.
    if (!Load(firstFrame, why))
        return false;
    if (!look.lookFile.empty() && !api_.qvtLoadParameters(look.lookFile.c_str())) {
        why = "could not apply the look " + look.lookFile;
        return false;
    }
    for (const auto& [name, value] : look.sets)
        api_.qvtSetParameter(name.c_str(), value.c_str());
    if (warnings && look.warnOutsideRanges && !look.lookFile.empty())
        *warnings = ValuesOutsideTheirRange(api_);
    if (look.scaleLook && !ScaleLook(api_, LookScaleFactor(width_, height_, look.scaleReference), why))
        return false;
    for (unsigned k = 0; k < look.iterations; ++k)
        api_.qvtSetParameterBool("BilatIterate", 1);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvant-video-look-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        why = "cannot make a temporary look file from " + pattern + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    if (!lookPath_.empty())
        ::unlink(lookPath_.c_str());
    lookPath_ = pattern;
    if (api_.qvtSaveParameters(lookPath_.c_str()) == 0) {
        why = "cannot save the look to " + lookPath_;
        return false;
    }
    // History that a new picture resets must be replayed on every frame:
    // the smoothing's iterations, and the edges frozen at one of them.
    int32_t iterations = 0;
    char updateInput[16] = "TRUE";
    api_.qvtGetParameterInt("BilatIterations", &iterations);
    api_.qvtGetParameter("DoGUpdateInput", updateInput, sizeof updateInput);
    replay_ = iterations != 0 || std::strcmp(updateInput, "TRUE") != 0;
    if (replay_)
        return true;
    // Otherwise the replayed look stays set, and each frame's load is all it takes.
    if (!api_.Restart(why))
        return false;
    Attach();
    if (!Load(firstFrame, why))
        return false;
    if (!api_.qvtLoadParameters(lookPath_.c_str())) {
        why = "could not apply the look";
        return false;
    }
    return true;
}

bool VideoEngine::Process(const unsigned char* rgb, std::vector<unsigned char>& out, std::string& why)
{
    received_ = false;
    wrongPicture_ = false;
    if (!replay_) {
        target_ = shape_.wide ? nullptr : &out;
        const bool ok = Load(rgb, why);
        target_ = nullptr;
        if (shape_.wide)
            return ok && FetchWide(out, why);
        return ok && Received(why);
    }
    // The replay starts from the smoothing the load computed, with the
    // parameters the engine had then: a fresh engine's, as for a still.
    if (!api_.Restart(why))
        return false;
    Attach();
    bool ok = Load(rgb, why);
    if (ok) {
        target_ = shape_.wide ? nullptr : &out;
        ok = api_.qvtLoadParameters(lookPath_.c_str()) != 0;
        if (!ok)
            why = "could not replay the look on the frame";
    }
    target_ = nullptr;
    if (shape_.wide)
        return ok && FetchWide(out, why);
    return ok && Received(why);
}

bool VideoEngine::Received(std::string& why) const
{
    if (received_ && !wrongPicture_)
        return true;
    why = received_ ? "the engine gave a picture of another size" : "the engine gave no picture";
    return false;
}

} // namespace quorvant
