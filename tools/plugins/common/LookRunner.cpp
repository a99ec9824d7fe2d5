#include "LookRunner.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Quorvant::Plugins {

namespace {

template <typename Sample>
void WriteRow(const Sample* bgr, int channels, const Sample* alphaRow, Sample* out, int width)
{
    for (int x = 0; x < width; ++x, bgr += channels, out += 4) {
        const Sample blue = bgr[0];
        const Sample green = bgr[channels == 1 ? 0 : 1];
        const Sample red = bgr[channels == 1 ? 0 : 2];
        out[3] = alphaRow[4 * x + 3];
        out[0] = red;
        out[1] = green;
        out[2] = blue;
    }
}

// Copies an engine picture of blue, green, red (or grey) samples into the
// host's RGBA rows, alpha taken from the source rows.
template <typename Sample>
void WritePicture(const Sample* pixels, int stride, int channels, const Rgba& source, const Rgba& target)
{
    for (int y = 0; y < target.height; ++y) {
        const auto* row =
            reinterpret_cast<const Sample*>(reinterpret_cast<const unsigned char*>(pixels) +
                                            static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
        const auto* alpha = reinterpret_cast<const Sample*>(static_cast<const unsigned char*>(source.pixels) +
                                                            static_cast<std::size_t>(y) * source.stride);
        auto* out = reinterpret_cast<Sample*>(static_cast<unsigned char*>(target.pixels) +
                                              static_cast<std::size_t>(y) * target.stride);
        WriteRow(row, channels, alpha, out, target.width);
    }
}

} // namespace

LookRunner::LookRunner() = default;

LookRunner::~LookRunner()
{
    engine_.SetCopyOut(nullptr, 0);
    RemoveLookFile();
}

void LookRunner::RemoveLookFile()
{
    if (!lookFile_.empty())
        ::unlink(lookFile_.c_str());
    lookFile_.clear();
}

void LookRunner::Configure(const LookSettings& settings)
{
    if (settings == settings_)
        return;
    settings_ = settings;
    ready_ = false;
}

void LookRunner::Receive8(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    auto* self = reinterpret_cast<LookRunner*>(user);
    if (!self->target_)
        return;
    self->received_ = true;
    if (width != self->width_ || height != self->height_ || !pixels ||
        (channels != 1 && channels != 3 && channels != 4)) {
        self->wrongPicture_ = true;
        return;
    }
    WritePicture(pixels, stride, channels, *self->source_, *self->target_);
}

void LookRunner::Receive16(int width, int height, const uint16_t* pixels, int stride, int channels, uintptr_t user)
{
    auto* self = reinterpret_cast<LookRunner*>(user);
    self->received_ = true;
    if (width != self->width_ || height != self->height_ || !pixels ||
        (channels != 1 && channels != 3 && channels != 4)) {
        self->wrongPicture_ = true;
        return;
    }
    WritePicture(pixels, stride, channels, *self->source_, *self->target_);
}

bool LookRunner::Fresh(std::string& why)
{
    if (!engine_.Fresh(why))
        return false;
    engine_.SetCopyOut(&Receive8, reinterpret_cast<uintptr_t>(this));
    return true;
}

bool LookRunner::Load(const Rgba& in, std::string& why)
{
    const bool loaded =
        in.wide ? engine_.Load16(static_cast<const uint16_t*>(in.pixels), in.width, in.height, in.stride, QVT_RGBA)
                : engine_.Load8(static_cast<const unsigned char*>(in.pixels), in.width, in.height, in.stride, QVT_RGBA);
    if (loaded)
        return true;
    why = engine_.LastError();
    if (why.empty())
        why = "the engine could not take the picture";
    return false;
}

// The look set up as the command sets it up on a still: applied to this
// picture, the controls set after it, the iterations run, and the result
// saved as one look that a fresh engine replays.
bool LookRunner::SetUp(const Rgba& in, std::string& why)
{
    RemoveLookFile();
    plain_ = settings_.look.empty() && settings_.values.empty();
    replay_ = false;
    if (!Fresh(why))
        return false;
    if (plain_)
        return true;
    if (!Load(in, why))
        return false;
    if (!settings_.look.empty() && !engine_.LoadLook(settings_.look)) {
        why = "could not apply the look " + settings_.look;
        return false;
    }
    unsigned iterations = 0;
    for (const auto& [control, value] : settings_.values) {
        if (control->kind == QVP_ITERATIONS)
            iterations = static_cast<unsigned>(value);
        else if (!engine_.Set(control->parameter, ValueText(*control, value))) {
            why = std::string("the engine refused ") + control->parameter + " = " + ValueText(*control, value);
            return false;
        }
    }
    for (unsigned k = 0; k < iterations; ++k)
        engine_.SetBool("BilatIterate", true);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvant-plugin-look-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        why = "cannot make a temporary look file from " + pattern + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    lookFile_ = pattern;
    if (!engine_.SaveLook(lookFile_)) {
        why = "cannot save the look to " + lookFile_;
        return false;
    }
    // History that a new picture resets is replayed on every picture: the
    // smoothing's iterations, and the edges frozen at one of them.
    int32_t done = 0;
    bool updateInput = true;
    engine_.GetInt("BilatIterations", done);
    engine_.GetBool("DoGUpdateInput", updateInput);
    replay_ = done != 0 || !updateInput;
    if (replay_)
        return true;
    // Otherwise the replayed look stays set, and each picture's load is all it takes.
    if (!Fresh(why) || !Load(in, why))
        return false;
    if (!engine_.LoadLook(lookFile_)) {
        why = "could not apply the look";
        return false;
    }
    return true;
}

bool LookRunner::Process(const Rgba& in, const Rgba& out, std::string& why)
{
    if (!in.pixels || !out.pixels || in.width < 1 || in.height < 1 || out.width != in.width ||
        out.height != in.height || out.wide != in.wide) {
        why = "the picture handed over has no pixels or its output differs in size";
        return false;
    }
    if (!ready_ || in.width != width_ || in.height != height_ || in.wide != wide_) {
        width_ = in.width;
        height_ = in.height;
        wide_ = in.wide;
        ready_ = false;
        if (!SetUp(in, why))
            return false;
        ready_ = true;
    }
    // The source's alpha must be read before out (which may be in) is written:
    // each row's alpha is read before its colours are written, pixel by pixel.
    source_ = &in;
    received_ = false;
    wrongPicture_ = false;
    bool ran = false;
    if (replay_) {
        // The replay starts from the smoothing the load computed, with the
        // parameters the engine had then: a fresh engine's, as for a still.
        ran = Fresh(why) && Load(in, why);
        if (ran) {
            target_ = in.wide ? nullptr : &out;
            ran = engine_.LoadLook(lookFile_);
            if (!ran)
                why = "could not replay the look on the picture";
        }
    } else {
        target_ = in.wide ? nullptr : &out;
        ran = Load(in, why);
    }
    target_ = nullptr;
    return Deliver(ran, in, out, why);
}

bool LookRunner::Deliver(bool ran, const Rgba& in, const Rgba& out, std::string& why)
{
    if (!ran) {
        ready_ = false;
        return false;
    }
    if (in.wide) {
        received_ = false;
        target_ = &out;
        if (!engine_.Fetch16(&Receive16, reinterpret_cast<uintptr_t>(this)))
            received_ = false;
        target_ = nullptr;
    }
    if (received_ && !wrongPicture_)
        return true;
    why = received_ ? "the engine gave a picture of another size" : "the engine gave no picture";
    ready_ = false;
    return false;
}

} // namespace Quorvant::Plugins
