#include "VideoEngine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

bool VideoEngine::Load(const unsigned char* rgb, std::string& why)
{
    if (loadFromMemory_(rgb, width_, height_, width_ * 3, QVT_RGB) && api_.qvtImageLoaded())
        return true;
    why = api_.LastError();
    if (why.empty())
        why = "the engine could not take the frame";
    return false;
}

bool VideoEngine::Start(const FrameLook& look, const unsigned char* firstFrame, int width, int height,
                        std::string& why)
{
    width_ = width;
    height_ = height;
    loadFromMemory_ = reinterpret_cast<decltype(loadFromMemory_)>(::dlsym(api_.handle, "qvtLoadImageFromMemory"));
    if (!loadFromMemory_) {
        why = "the engine library lacks qvtLoadImageFromMemory";
        return false;
    }
    if (!api_.Restart(why))
        return false;
    api_.qvtSetCopyOutFn(&Receive, reinterpret_cast<uintptr_t>(this));
    if (look.lookFile.empty() && look.sets.empty() && look.iterations == 0)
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
    lookPath_ = pattern;
    if (api_.qvtSaveParameters(lookPath_.c_str()) == 0) {
        why = "cannot save the look to " + lookPath_;
        return false;
    }
    // History that a new picture resets must be replayed on every frame:
    // the smoothing's iterations, and the edges frozen at one of them.
    const auto getBool = reinterpret_cast<decltype(&::qvtGetParameterBool)>(::dlsym(api_.handle, "qvtGetParameterBool"));
    int32_t iterations = 0;
    bool updateInput = true;
    api_.qvtGetParameterInt("BilatIterations", &iterations);
    if (getBool)
        getBool("DoGUpdateInput", &updateInput);
    replay_ = iterations != 0 || !updateInput;
    if (replay_)
        return true;
    // Otherwise the replayed look stays set, and each frame's load is all it takes.
    if (!api_.Restart(why))
        return false;
    api_.qvtSetCopyOutFn(&Receive, reinterpret_cast<uintptr_t>(this));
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
        target_ = &out;
        const bool ok = Load(rgb, why);
        target_ = nullptr;
        return ok && Received(why);
    }
    // The replay starts from the smoothing the load computed, with the
    // parameters the engine had then: a fresh engine's, as for a still.
    if (!api_.Restart(why))
        return false;
    api_.qvtSetCopyOutFn(&Receive, reinterpret_cast<uintptr_t>(this));
    bool ok = Load(rgb, why);
    if (ok) {
        target_ = &out;
        ok = api_.qvtLoadParameters(lookPath_.c_str()) != 0;
        if (!ok)
            why = "could not replay the look on the frame";
    }
    target_ = nullptr;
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
