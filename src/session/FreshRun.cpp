#include "session/FreshRun.h"

#include "io/IOProcesses.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterDefaults.h"
#include "stages/DoGProcesses.h"

namespace Quorvant {

namespace {

// The built-in copy of a parameter, or the parameter itself when it has none.
const Parameter& DefaultOf(const Parameter& live)
{
    for (const Parameter* copy : ParameterDefaults())
        if (copy->name == live.name)
            return *copy;
    return live;
}

template <typename T>
const Parameter* Find(const ParameterDeclaration<T>& declaration)
{
    return FindParameter(declaration.name);
}

// The load stage's parameters, as they are or as they were built.
std::vector<EdgeSource::Setting> PictureSettings(const EngineStages& stages, bool defaults)
{
    std::vector<EdgeSource::Setting> settings;
    if (!stages.load)
        return settings;
    for (const Parameter* p : stages.load->parameters) {
        const Parameter& value = defaults ? DefaultOf(*p) : *p;
        settings.push_back({p->name, value.value, value.type});
    }
    return settings;
}

} // namespace

FreshRun FreshRunOf(const EngineStages& stages, const std::vector<SigmaPair>& history)
{
    FreshRun run;
    const std::size_t n = history.empty() ? 0 : history.size() - 1;
    const SigmaPair current = history.empty() ? SigmaPair{} : history[0];

    // The result the picture was loaded with: the built-in sigmas.
    SigmaPair loaded = current;
    if (const Parameter* h = Find(kBilateralParameters.sigmaH))
        loaded.h = DefaultOf(*h).value.AsFloat();
    if (const Parameter* v = Find(kBilateralParameters.sigmaV))
        loaded.v = DefaultOf(*v).value.AsFloat();

    // Iteration k computes result k with pair k; the last result is computed
    // again with the current sigmas (with no iterations that is result 0).
    std::vector<SigmaPair>& results = run.record.results;
    if (n > 0) {
        results.push_back(loaded);
        for (std::size_t k = 1; k < n; ++k)
            results.push_back(history[k]);
    }
    results.push_back(current);

    const Parameter* updateInput = Find(kDoGParameters.updateInput);
    const Parameter* fix = Find(kDoGParameters.fixAt);
    const Parameter* show = Find(kDoGParameters.show);
    const Parameter* sigma = Find(kDoGParameters.sigma);
    const std::uint32_t fixAt = fix ? fix->value.AsUint() : 0u;
    const bool showEdges = !show || show->value.AsBool();

    // Edges frozen at an iteration that is replayed follow the chain up to it
    // and are frozen there, with the look's DoGSigma and picture settings.
    // Frozen at no replayed iteration, they follow the chain to the end.
    if (updateInput && !updateInput->value.AsBool() && fixAt >= 1 && fixAt <= n) {
        run.edgesFollow = false;
        run.fixAt = fixAt;
        EdgeSource frozen;
        frozen.known = true;
        frozen.sigma = sigma ? sigma->value.AsFloat() : 0.0f;
        frozen.results.push_back(loaded);
        for (std::size_t k = 1; k <= fixAt; ++k)
            frozen.results.push_back(history[k]);
        frozen.picture = PictureSettings(stages, false);
        run.record.frozen = std::move(frozen);
        return run;
    }
    run.edgesFollow = true;
    if (showEdges) {
        run.fixAt = fixAt;
        return run;
    }
    // With the edge lines off, the centre-surround stage is switched off
    // before it follows the look: it keeps the blurs it made when the picture
    // was loaded, and switching DoGUpdateInput on at it sets DoGFixAt to 0.
    run.fixAt = 0;
    EdgeSource kept;
    kept.known = true;
    kept.sigma = sigma ? DefaultOf(*sigma).value.AsFloat() : 0.0f;
    kept.results.push_back(loaded);
    kept.picture = PictureSettings(stages, true);
    run.record.frozen = std::move(kept);
    return run;
}

} // namespace Quorvant
