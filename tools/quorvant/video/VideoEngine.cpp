#include "VideoEngine.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "LookScaling.h"
#include "Picture.h"
#include "ValueCheck.h"

namespace quorvant {

struct EngineTwins {
#define QVT_TWIN(name) decltype(&::name) name = nullptr;
    QVT_TWIN(qvtCreateEngine)
    QVT_TWIN(qvtDestroyEngine)
    QVT_TWIN(qvtEngineRestart)
    QVT_TWIN(qvtEngineSetCopyOutFn)
    QVT_TWIN(qvtEngineLoadImageFromMemory)
    QVT_TWIN(qvtEngineLoadImageFromMemory16)
    QVT_TWIN(qvtEngineGetImage16ViaCallback)
    QVT_TWIN(qvtEngineLoadParameters)
    QVT_TWIN(qvtEngineImageLoaded)
    QVT_TWIN(qvtEngineGetLastError)
#undef QVT_TWIN
};

namespace {

std::shared_ptr<const EngineTwins> LoadTwins(void* handle, std::string& why)
{
    auto twins = std::make_shared<EngineTwins>();
    bool ok = handle != nullptr;
#define QVT_BIND(name)                                                                                                 \
    twins->name = reinterpret_cast<decltype(twins->name)>(handle ? ::dlsym(handle, #name) : nullptr);                  \
    ok = ok && twins->name != nullptr;
    QVT_BIND(qvtCreateEngine)
    QVT_BIND(qvtDestroyEngine)
    QVT_BIND(qvtEngineRestart)
    QVT_BIND(qvtEngineSetCopyOutFn)
    QVT_BIND(qvtEngineLoadImageFromMemory)
    QVT_BIND(qvtEngineLoadImageFromMemory16)
    QVT_BIND(qvtEngineGetImage16ViaCallback)
    QVT_BIND(qvtEngineLoadParameters)
    QVT_BIND(qvtEngineImageLoaded)
    QVT_BIND(qvtEngineGetLastError)
#undef QVT_BIND
    if (!ok) {
        why = "the engine library lacks engine handles (qvtCreateEngine and its twins)";
        return nullptr;
    }
    return twins;
}

// The frame as the engine takes it: resized first when asked (into buffer).
const unsigned char* Prepared(const FrameShape& shape, const unsigned char* rgb, std::vector<unsigned char>& buffer,
                              std::string& why)
{
    if (!shape.resize.set)
        return rgb;
    Picture frame;
    frame.width = shape.width;
    frame.height = shape.height;
    frame.depth = shape.wide ? 16 : 8;
    frame.colour.assign(rgb, rgb + shape.InputBytes());
    if (!ResizePicture(shape.resize, frame, why))
        return nullptr;
    buffer = std::move(frame.colour);
    return buffer.data();
}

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

LookPlan::~LookPlan()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool LookPlan::Prepare(EngineApi& api, const FrameLook& look, const FrameShape& shape, const unsigned char* firstFrame,
                       std::string& why, std::vector<std::string>* warnings)
{
    if (look.Empty())
        return true;
    // As the picture command does: the look applied to the first frame, the
    // iterations run, and the result saved as one look that a fresh engine
    // replays; frames then get exactly what a still of them gets.
    if (!api.Restart(why))
        return false;
    std::vector<unsigned char> buffer;
    const unsigned char* rgb = Prepared(shape, firstFrame, buffer, why);
    if (!rgb)
        return false;
    const bool loaded =
        shape.wide ? api.qvtLoadImageFromMemory16(reinterpret_cast<const uint16_t*>(rgb), shape.outWidth,
                                                  shape.outHeight, shape.outWidth * 6, QVT_RGB)
                   : api.qvtLoadImageFromMemory(rgb, shape.outWidth, shape.outHeight, shape.outWidth * 3, QVT_RGB);
    if (!loaded || !api.qvtImageLoaded()) {
        why = api.LastError();
        if (why.empty())
            why = "the engine could not take the frame";
        return false;
    }
    if (!look.lookFile.empty() && !api.qvtLoadParameters(look.lookFile.c_str())) {
        why = "could not apply the look " + look.lookFile;
        return false;
    }
    for (const auto& [name, value] : look.sets)
        api.qvtSetParameter(name.c_str(), value.c_str());
    if (warnings && look.warnOutsideRanges && !look.lookFile.empty())
        *warnings = ValuesOutsideTheirRange(api);
    if (look.scaleLook && !ScaleLook(api, LookScaleFactor(shape.outWidth, shape.outHeight, look.scaleReference), why))
        return false;
    for (unsigned k = 0; k < look.iterations; ++k)
        api.qvtSetParameterBool("BilatIterate", 1);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvant-video-look-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        why = "cannot make a temporary look file from " + pattern + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    const bool saved = api.qvtSaveParameters(pattern.c_str()) != 0;
    std::string text;
    if (saved) {
        std::ifstream in(pattern, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ::unlink(pattern.c_str());
    if (!saved || text.empty()) {
        why = "cannot save the look to " + pattern;
        return false;
    }
    // The look lives in memory for the run, so that even a killed run
    // leaves no file of it behind; the engines read it by its /proc name.
    const int memory = ::memfd_create("quorvant-video-look", MFD_CLOEXEC);
    if (memory < 0 || ::write(memory, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        why = std::string("cannot hold the look in memory: ") + std::strerror(errno);
        if (memory >= 0)
            ::close(memory);
        return false;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = memory;
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    // History that a new picture resets must be replayed on every frame:
    // the smoothing's iterations, and the edges frozen at one of them.
    int32_t iterations = 0;
    char updateInput[16] = "TRUE";
    api.qvtGetParameterInt("BilatIterations", &iterations);
    api.qvtGetParameter("DoGUpdateInput", updateInput, sizeof updateInput);
    replay_ = iterations != 0 || std::strcmp(updateInput, "TRUE") != 0;
    return true;
}

VideoEngine::~VideoEngine()
{
    if (engine_)
        twins_->qvtDestroyEngine(engine_);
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
    rgb = Prepared(shape_, rgb, resized_, why);
    if (!rgb)
        return false;
    const bool loaded = shape_.wide
                            ? twins_->qvtEngineLoadImageFromMemory16(engine_, reinterpret_cast<const uint16_t*>(rgb),
                                                                     width_, height_, width_ * 6, QVT_RGB)
                            : twins_->qvtEngineLoadImageFromMemory(engine_, rgb, width_, height_, width_ * 3, QVT_RGB);
    if (loaded && twins_->qvtEngineImageLoaded(engine_))
        return true;
    char text[1024] = "";
    if (twins_->qvtEngineGetLastError(engine_, text, sizeof text))
        why = text;
    if (why.empty())
        why = "the engine could not take the frame";
    return false;
}

bool VideoEngine::FetchWide(std::vector<unsigned char>& out, std::string& why)
{
    WideTarget target{&out, width_, height_};
    if (!twins_->qvtEngineGetImage16ViaCallback(engine_, "CopyOutProcess", 0, &ReceiveWide,
                                                reinterpret_cast<uintptr_t>(&target)) ||
        !target.received || target.wrong) {
        why = target.wrong ? "the engine gave a picture of another size" : "the engine gave no picture";
        return false;
    }
    return true;
}

// The engine as right after it was made, with the callback set.
bool VideoEngine::Fresh(std::string& why)
{
    if (!twins_->qvtEngineRestart(engine_) ||
        !twins_->qvtEngineSetCopyOutFn(engine_, &Receive, reinterpret_cast<uintptr_t>(this))) {
        why = "the engine could not be restarted";
        return false;
    }
    return true;
}

bool VideoEngine::Create(std::string& why)
{
    if (!twins_ && !(twins_ = LoadTwins(api_.handle, why)))
        return false;
    if (!engine_ && !(engine_ = twins_->qvtCreateEngine())) {
        why = "cannot make an engine";
        return false;
    }
    return true;
}

bool VideoEngine::Start(const LookPlan& plan, const FrameShape& shape, const unsigned char* firstFrame,
                        std::string& why)
{
    shape_ = shape;
    width_ = shape.outWidth;
    height_ = shape.outHeight;
    if (!Create(why) || !Fresh(why))
        return false;
    plan_ = &plan;
    if (plan.Path().empty() || plan.Replays())
        return true;
    // The replayed look stays set, and each frame's load is all it takes.
    if (!Load(firstFrame, why))
        return false;
    if (!twins_->qvtEngineLoadParameters(engine_, plan.Path().c_str())) {
        why = "could not apply the look";
        return false;
    }
    return true;
}

bool VideoEngine::Process(const unsigned char* rgb, std::vector<unsigned char>& out, std::string& why)
{
    received_ = false;
    wrongPicture_ = false;
    if (!plan_->Replays()) {
        target_ = shape_.wide ? nullptr : &out;
        const bool ok = Load(rgb, why);
        target_ = nullptr;
        if (shape_.wide)
            return ok && FetchWide(out, why);
        return ok && Received(why);
    }
    // The replay starts from the smoothing the load computed, with the
    // parameters the engine had then: a fresh engine's, as for a still.
    if (!Fresh(why))
        return false;
    bool ok = Load(rgb, why);
    if (ok) {
        target_ = shape_.wide ? nullptr : &out;
        ok = twins_->qvtEngineLoadParameters(engine_, plan_->Path().c_str()) != 0;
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
