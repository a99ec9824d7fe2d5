#include "SpeedRun.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "OpenCvCartoon.h"

namespace QuorvantSpeed {

const char* CaseName(Case c)
{
    switch (c) {
    case c_load: return "load wave";
    case c_full: return "full wave";
    case c_dogSigma: return "DoG sigma change";
    case c_dogSoftness: return "DoG softness change";
    case c_warpStrength: return "warp strength change";
    case c_recipe: return "OpenCV cartoon recipe";
    case c_bilateral: return "cv::bilateralFilter";
    case c_count: break;
    }
    return "?";
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

namespace {

void SetThreads(int threads)
{
    EngineWaves::SetThreads(threads);
    OpenCvCartoon::SetThreads(threads);
}

Wave EngineWave(Case c)
{
    return c == c_load           ? Wave::Load
           : c == c_dogSigma     ? Wave::DogSigma
           : c == c_dogSoftness  ? Wave::DogSoftness
           : c == c_warpStrength ? Wave::WarpStrength
                                 : Wave::Full;
}

// The full wave's stages, added to the per-stage samples of column (0: one
// thread, 1: the last thread count).
void KeepStages(const EngineWaves& engine, double waveMs, SizeResult& result, int column)
{
    double inStages = 0.0;
    for (const StageTime& s : engine.LastStages()) {
        auto it = std::find_if(result.stages.begin(), result.stages.end(),
                               [&](const auto& entry) { return entry.first == s.stage; });
        if (it == result.stages.end()) {
            result.stages.emplace_back(s.stage, std::array<std::vector<double>, 2>());
            it = result.stages.end() - 1;
        }
        it->second[column].push_back(s.ms);
        inStages += s.ms;
    }
    result.rest[column].push_back(waveMs - inStages);
}

// One run of a case; a parameter change runs twice, away from the default
// and back, and both count.
bool RunCase(EngineWaves& engine, OpenCvCartoon& opencv, Case c, std::vector<double>* samples, SizeResult* stagesOf,
             int column, std::string& error)
{
    const int runs = c == c_dogSigma || c == c_dogSoftness || c == c_warpStrength ? 2 : 1;
    for (int i = 0; i < runs; ++i) {
        double ms = 0.0;
        const bool ok = c == c_recipe      ? opencv.Recipe(ms)
                        : c == c_bilateral ? opencv.Bilateral(ms)
                                           : engine.Run(EngineWave(c), ms);
        if (!ok) {
            error = std::string(CaseName(c)) + " produced no picture of the loaded size";
            return false;
        }
        if (samples)
            samples->push_back(ms);
        if (stagesOf && c == c_full)
            KeepStages(engine, ms, *stagesOf, column);
    }
    return true;
}

} // namespace

bool MeasurePicture(EngineWaves& engine, const BgrPicture& picture, const std::vector<int>& threads, int repetitions,
                    SizeResult& result, std::string& error)
{
    OpenCvCartoon opencv(picture);
    result = SizeResult{};
    result.width = picture.width;
    result.height = picture.height;
    result.threads = threads;
    result.samples.resize(threads.size());

    // One untimed round on all threads: buffers sized, pages touched.
    SetThreads(threads.back());
    for (int c = 0; c < c_count; ++c)
        if (!RunCase(engine, opencv, static_cast<Case>(c), nullptr, nullptr, 0, error))
            return false;

    // Thread counts forwards on even repetitions and backwards on odd ones;
    // the cases in a new order each time (the same orders in every run of the
    // program), so that no case always follows the same one.
    const std::size_t nThreads = threads.size();
    std::mt19937 shuffler(12345u);
    std::array<int, c_count> order;
    std::iota(order.begin(), order.end(), 0);
    for (int rep = 0; rep < repetitions; ++rep) {
        for (std::size_t k = 0; k < nThreads; ++k) {
            const std::size_t i = rep % 2 == 0 ? k : nThreads - 1 - k;
            SetThreads(threads[i]);
            std::shuffle(order.begin(), order.end(), shuffler);
            for (int j : order) {
                const auto c = static_cast<Case>(j);
                const bool first = i == 0;
                const bool last = i + 1 == nThreads;
                SizeResult* stagesOf = first || last ? &result : nullptr;
                if (!RunCase(engine, opencv, c, &result.samples[i][c], stagesOf, first ? 0 : 1, error))
                    return false;
            }
        }
    }
    return true;
}

} // namespace QuorvantSpeed
