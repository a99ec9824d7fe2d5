#pragma once
// The measurement plan: on one picture, every case at every thread count,
// repeated, with the repetitions interleaved so that a burst of load on the
// machine falls on all cases alike rather than on one.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EngineWaves.h"
#include "SpeedPicture.h"

namespace QuorvantSpeed {

enum Case : int { c_load, c_full, c_dogSigma, c_dogSoftness, c_warpStrength, c_recipe, c_bilateral, c_count };

// The row name of each case.
const char* CaseName(Case c);

struct SizeResult {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<int> threads;
    // samples[i][case]: milliseconds at threads[i], one per run.
    std::vector<std::array<std::vector<double>, c_count>> samples;
    // Per stage of the full wave, in the order the stages ran: milliseconds
    // of each run, [0] on one thread and [1] on the last thread count.
    // "rest" holds the wave's time outside them.
    std::vector<std::pair<std::string, std::array<std::vector<double>, 2>>> stages;
    std::array<std::vector<double>, 2> rest;
};

// Measures every case on picture, which the engine has loaded, at each of
// threads (the first must be 1), repetitions times. False, with one line
// in error, when a run did not produce its picture.
bool MeasurePicture(EngineWaves& engine, const BgrPicture& picture, const std::vector<int>& threads, int repetitions,
                    SizeResult& result, std::string& error);

double Median(std::vector<double> values);

} // namespace QuorvantSpeed
