#pragma once
// What a fresh engine makes of a look that holds no record of its results
// (every look saved before the record was written, and hand-written ones):
// the picture loaded with the built-in values, the look read, its stored
// pairs replayed by iterating on from that first result, each iteration k
// with the stored pair k, and the last result recomputed with the look's
// own sigmas. The record such a run leaves lets the replay give the same
// picture to an engine that has already been tuning, whatever it did.
#include <cstdint>
#include <vector>

#include "session/Engine.h"
#include "session/LookRecord.h"
#include "stages/BilateralProcess.h"

namespace Quorvant {

struct FreshRun {
    RecordedLook record;     // the chain, and what frozen edges came from
    bool edgesFollow = true; // DoGUpdateInput afterwards
    std::uint32_t fixAt = 0; // DoGFixAt afterwards
};

// history: entry 0 the look's current sigmas, entry k the stored pair of
// iteration k (at least entry 0). The look's other values are read from the
// registry, the values the picture was loaded with from the defaults.
FreshRun FreshRunOf(const EngineStages& stages, const std::vector<SigmaPair>& history);

} // namespace Quorvant
