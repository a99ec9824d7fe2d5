#include "EngineWaves.h"

#include <string_view>

#include "framework/Process.h"
#include "io/IOProcesses.h"
#include "io/MemoryPicture.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"
#include "platform/ThreadPool.h"
#include "session/Engine.h"
#include "stages/BilateralProcess.h"

namespace QuorvantSpeed {

namespace {
// Validate prints "<stage>->Validate: Executing ...\n" right before a stage's
// Execute and the same words followed by " SUCCEEDED" or " FAILED" right after.
const char kExecuting[] = "->Validate: Executing ...";

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
} // namespace

EngineWaves::EngineWaves()
{
    // The engine takes the sink in place when it is built.
    Quorvant::SetDiagnosticSink(&EngineWaves::Diagnostics, this);
    engine_ = std::make_unique<Quorvant::Engine>();
    engine_->Stages().copyOut->SetCallback(&EngineWaves::Deliver, reinterpret_cast<std::uintptr_t>(this));
}

EngineWaves::~EngineWaves()
{
    engine_.reset();
    Quorvant::SetDiagnosticSink(nullptr, nullptr);
}

void EngineWaves::Diagnostics(const char* text, std::size_t length, void* user)
{
    const Clock::time_point now = Clock::now();
    auto& self = *static_cast<EngineWaves*>(user);
    const std::string_view line(text, length);
    const std::size_t at = line.find(kExecuting);
    if (at == std::string_view::npos)
        return;
    const std::string_view rest = line.substr(at + sizeof kExecuting - 1);
    if (!rest.empty() && rest[0] == '\n') {
        self.stageStart_ = now;
        return;
    }
    std::string_view stage = line.substr(0, at);
    while (!stage.empty() && stage.back() == ' ')
        stage.remove_suffix(1);
    self.stages_.push_back({std::string(stage), Milliseconds(now - self.stageStart_)});
}

void EngineWaves::Deliver(int width, int height, unsigned char*, int, int, std::uintptr_t user)
{
    auto& self = *reinterpret_cast<EngineWaves*>(user);
    ++self.delivered_;
    self.deliveredWidth_ = width;
    self.deliveredHeight_ = height;
}

bool EngineWaves::FindChange(const char* name, float changedValue, Change& change, std::string& error)
{
    change.parameter = Quorvant::FindParameter(name);
    if (!change.parameter) {
        error = std::string("the engine has no parameter ") + name;
        return false;
    }
    change.defaultValue = change.parameter->value.AsFloat();
    change.changedValue = changedValue;
    change.away = false;
    return true;
}

bool EngineWaves::HandOver(const BgrPicture& picture, std::string& error)
{
    Quorvant::Parameter* reload = Quorvant::FindParameter("Reload");
    if (!reload) {
        error = "the engine has no parameter Reload";
        return false;
    }
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    const int stride = static_cast<int>(picture.stride);
    const std::string wrong = Quorvant::CheckMemoryPicture(picture.bytes.data(), w, h, stride, Quorvant::ml_bgr);
    if (!wrong.empty()) {
        error = "the engine refused the picture: " + wrong;
        return false;
    }
    engine_->Stages().load->SetMemoryPicture(
        Quorvant::CopyMemoryPicture(picture.bytes.data(), w, h, stride, Quorvant::ml_bgr));
    Quorvant::SetFromText("1", reload, reload->type, true);
    return true;
}

bool EngineWaves::Load(const BgrPicture& picture, std::string& error)
{
    engine_->MakeCurrent();
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    width_ = w;
    height_ = h;
    picture_ = &picture;
    const unsigned long before = delivered_;
    if (!HandOver(picture, error))
        return false;
    if (delivered_ == before || deliveredWidth_ != w || deliveredHeight_ != h) {
        error =
            "the first wave on the " + std::to_string(w) + " x " + std::to_string(h) + " picture delivered no picture";
        return false;
    }
    // Changes small enough to keep the kernels' widths, so that the changed
    // and the default look cost the same.
    return FindChange("DoGSigma", 2.04f, dogSigma_, error) && FindChange("DoGSoftness", 0.65f, dogSoftness_, error) &&
           FindChange("WarpSharpStrength", 0.002f, warpStrength_, error);
}

void EngineWaves::SetThreads(int threads)
{
    Quorvant::SetParallelThreads(threads);
    // The pool starts its workers on the first loop; start them here so that
    // no timed wave pays for it.
    Quorvant::RunParallelRows(
        0, 4 * threads, [](void*, std::int64_t, std::int64_t) {}, nullptr);
}

bool EngineWaves::Run(Wave wave, double& ms)
{
    engine_->MakeCurrent();
    Quorvant::EngineStages& stages = engine_->Stages();
    Change* change = wave == Wave::DogSigma       ? &dogSigma_
                     : wave == Wave::DogSoftness  ? &dogSoftness_
                     : wave == Wave::WarpStrength ? &warpStrength_
                                                  : nullptr;
    stages_.clear();
    const unsigned long before = delivered_;
    const Clock::time_point start = Clock::now();
    if (wave == Wave::Load) {
        std::string error;
        if (!picture_ || !HandOver(*picture_, error))
            return false;
    } else if (change) {
        change->away = !change->away;
        change->parameter->SetFloat(change->away ? change->changedValue : change->defaultValue, true);
    } else {
        // What a change upstream of the smoothing does: the bilateral stage
        // restarts from the input picture and every stage below it runs.
        stages.bilateral->Invalidate(nullptr);
        stages.bilateral->Validate();
    }
    ms = Milliseconds(Clock::now() - start);
    return delivered_ == before + 1 && deliveredWidth_ == width_ && deliveredHeight_ == height_;
}

} // namespace QuorvantSpeed
