#pragma once
// Our side of the comparison: one engine with its seven stages as the library
// builds them, holding a picture, and the waves a host sets off, each timed
// from the call to the 8-bit picture in the copy-out callback. The time of
// every stage's Execute is taken from the engine's diagnostics line that
// opens and closes it, so the stages are measured without being changed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SpeedPicture.h"

namespace Quorvant {
class Engine;
class Parameter;
} // namespace Quorvant

namespace QuorvantSpeed {

enum class Wave {
    Load,         // a new picture as qvtLoadImageFromMemory hands it over: the copy, the way into Lab and every
                  // stage below
    Full,         // everything from the bilateral stage down: one smoothing iteration from the input, edges,
                  // banding, warp, copy-out
    DogSigma,     // DoGSigma changed: both DoG blurs, the threshold, the warp, copy-out
    DogSoftness,  // DoGSoftness changed: the threshold, the warp, copy-out
    WarpStrength, // WarpSharpStrength changed: the warp resampling on the kept warp map, copy-out
};

// The time one stage spent in its Execute during the last wave.
struct StageTime {
    std::string stage;
    double ms = 0.0;
};

class EngineWaves {
public:
    // Builds the engine; its diagnostics are kept off the screen.
    EngineWaves();
    ~EngineWaves();
    EngineWaves(const EngineWaves&) = delete;
    EngineWaves& operator=(const EngineWaves&) = delete;

    // Hands the picture to the load stage as a host does, which runs a first
    // wave; the load waves hand it over again, so it must outlive them.
    // False, with one line in error, when no picture came out.
    bool Load(const BgrPicture& picture, std::string& error);

    // Runs the engine's loops on threads threads from now on, with the
    // workers started.
    static void SetThreads(int threads);

    // Runs one wave and gives its time in milliseconds. A parameter wave
    // moves its parameter off its default and the next call puts it back, so
    // every other wave sees the default look. False when the wave did not
    // hand a picture of the loaded size to the copy-out callback.
    bool Run(Wave wave, double& ms);

    // The stages that executed in the last wave, in order, with their times.
    const std::vector<StageTime>& LastStages() const { return stages_; }

private:
    struct Change {
        Quorvant::Parameter* parameter = nullptr;
        float defaultValue = 0.0f;
        float changedValue = 0.0f;
        bool away = false;
    };

    static void Diagnostics(const char* text, std::size_t length, void* user);
    static void Deliver(int width, int height, unsigned char* pixels, int stride, int channels, std::uintptr_t user);
    bool FindChange(const char* name, float changedValue, Change& change, std::string& error);
    // The picture to the load stage, copied as qvtLoadImageFromMemory does,
    // and the wave that sets off; false when the engine refused it.
    bool HandOver(const BgrPicture& picture, std::string& error);

    std::unique_ptr<Quorvant::Engine> engine_;
    std::vector<StageTime> stages_;
    std::chrono::steady_clock::time_point stageStart_;
    unsigned long delivered_ = 0;
    int deliveredWidth_ = 0, deliveredHeight_ = 0;
    int width_ = 0, height_ = 0;
    const BgrPicture* picture_ = nullptr;
    Change dogSigma_, dogSoftness_, warpStrength_;
};

} // namespace QuorvantSpeed
