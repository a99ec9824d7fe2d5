#include "SpeedReport.h"

#include <string>

namespace QuorvantSpeed {

namespace {

constexpr int kLabel = 24;

// Goals as ratios to the recipe at the same thread count, and the parallel
// efficiency of the full wave from one thread to all cores. The ratios are
// the raised ones, set once the first goals (0.10, 0.025, 0.012) were met in
// a calm run.
struct RatioGoal {
    Case c;
    double most;
};
constexpr RatioGoal kRatioGoals[] = {
    {c_full, 0.05}, {c_dogSigma, 0.015}, {c_dogSoftness, 0.015}, {c_warpStrength, 0.008}};
// A new picture against the full wave on a held one.
constexpr double kLoadGoal = 1.3;
constexpr double kEfficiencyGoal = 0.75;
constexpr int kEfficiencyGoalThreads = 15;

// The stage names the engine prints, with what they do.
std::string StageLabel(const std::string& stage)
{
    if (stage == "BilateralProcess")
        return "bilateral iteration";
    if (stage == "DoGCSProcess")
        return "DoG blurs";
    if (stage == "DoGProcess")
        return "DoG threshold";
    if (stage == "SoftColorQuantizationProcess")
        return "quantization";
    if (stage == "WarpSharpProcess")
        return "warp";
    if (stage == "CopyOutProcess")
        return "copy-out to 8-bit";
    return stage;
}

double Efficiency(const SizeResult& r, std::size_t i)
{
    const double t1 = Median(r.samples[0][c_full]);
    const double tn = Median(r.samples[i][c_full]);
    return tn > 0.0 ? t1 / (r.threads[i] * tn) : 0.0;
}

void PrintTimes(const SizeResult& r, std::FILE* out)
{
    std::fprintf(out, "%-*s", kLabel, "threads");
    for (int t : r.threads)
        std::fprintf(out, " %17d", t);
    std::fprintf(out, "\n%-*s", kLabel, "");
    for (std::size_t i = 0; i < r.threads.size(); ++i)
        std::fprintf(out, " %17s", "ms   x recipe");
    std::fprintf(out, "\n");
    for (int c = 0; c < c_count; ++c) {
        std::fprintf(out, "%-*s", kLabel, CaseName(static_cast<Case>(c)));
        for (std::size_t i = 0; i < r.threads.size(); ++i) {
            const double ms = Median(r.samples[i][c]);
            const double recipe = Median(r.samples[i][c_recipe]);
            std::fprintf(out, " %9.2f %6.3fx", ms, recipe > 0.0 ? ms / recipe : 0.0);
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "%-*s", kLabel, "full wave efficiency");
    for (std::size_t i = 0; i < r.threads.size(); ++i)
        std::fprintf(out, " %15.1f %%", 100.0 * Efficiency(r, i));
    std::fprintf(out, "\n");
}

void PrintGoals(const SizeResult& r, int allCores, std::FILE* out)
{
    const std::size_t last = r.threads.size() - 1;
    const int n = r.threads[last];
    const std::string title = "goals at " + std::to_string(n) + " threads" + (n == allCores ? " (all cores)" : "");
    std::fprintf(out, "\n%-36s %10s %10s\n", title.c_str(), "goal", "now");
    for (const RatioGoal& g : kRatioGoals) {
        const double ratio = Median(r.samples[last][g.c]) / Median(r.samples[last][c_recipe]);
        std::fprintf(out, "  %-34s <= %6.3fx %9.3fx  %s\n", CaseName(g.c), g.most, ratio,
                     ratio <= g.most ? "met" : "not met");
    }
    const double load = Median(r.samples[last][c_load]) / Median(r.samples[last][c_full]);
    std::fprintf(out, "  %-34s <= %6.2fx %9.2fx  %s\n", "load wave / full wave", kLoadGoal, load,
                 load <= kLoadGoal ? "met" : "not met");
    const double e = Efficiency(r, last);
    std::fprintf(out, "  %-34s >= %5.0f %% %8.1f %%  %s\n", "full wave efficiency t1 / (n tn)", 100.0 * kEfficiencyGoal,
                 100.0 * e, e >= kEfficiencyGoal ? "met" : "not met");
    if (n != kEfficiencyGoalThreads)
        std::fprintf(out, "  (the efficiency goal is set for %d threads; this run ends at %d)\n",
                     kEfficiencyGoalThreads, n);
}

void PrintStages(const SizeResult& r, std::FILE* out)
{
    const std::size_t lastColumn = r.threads.size() - 1;
    const int n = r.threads.back();
    const double wave = Median(r.samples[0][c_full]);
    const double waveN = Median(r.samples[lastColumn][c_full]);
    char header[64];
    std::snprintf(header, sizeof header, "on %d threads", n);
    std::fprintf(out, "\n%-46s %10s %7s %14s %7s %10s\n", "full wave by stage", "1 thread", "share", header, "share",
                 "efficiency");
    auto row = [&](const std::string& label, const std::array<std::vector<double>, 2>& samples) {
        const double one = Median(samples[0]);
        const double many = n > 1 ? Median(samples[1]) : one;
        std::fprintf(out, "  %-44s %8.2f ms %5.1f %% %11.2f ms %5.1f %%", label.c_str(), one,
                     wave > 0.0 ? 100.0 * one / wave : 0.0, many, waveN > 0.0 ? 100.0 * many / waveN : 0.0);
        if (many > 0.0 && n > 1)
            std::fprintf(out, " %8.1f %%\n", 100.0 * one / (n * many));
        else
            std::fprintf(out, "\n");
    };
    for (const auto& [stage, samples] : r.stages)
        row(StageLabel(stage) + " (" + stage + ")", samples);
    row("outside the stages' Execute", r.rest);
    row("whole wave", {std::vector<double>{wave}, std::vector<double>{waveN}});
}

} // namespace

void PrintResult(const SizeResult& r, int allCores, std::FILE* out)
{
    const std::size_t runs = r.samples.empty() ? 0 : r.samples[0][c_full].size();
    std::fprintf(out,
                 "\n== %u x %u: median of %zu runs per cell (parameter changes: %zu, half of them back to "
                 "the default) ==\n",
                 r.width, r.height, runs, runs * 2);
    PrintTimes(r, out);
    PrintGoals(r, allCores, out);
    PrintStages(r, out);
    std::fflush(out);
}

} // namespace QuorvantSpeed
