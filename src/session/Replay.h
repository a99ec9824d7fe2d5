#pragma once
// Replays the recorded bilateral iterations after a parameter file was read
// or the defaults were restored. The smoothing always starts again from the
// picture and computes each result with the sigmas it was computed with:
// those a look records, or, for a look without that record (and for the
// defaults), those of a fresh engine that loads the picture and then the look.
#include "session/Engine.h"

namespace Quorvant {

// 1 when the replay completed, 0 when the load stage could not read its file.
int ReplayBilateralHistory(const EngineStages& stages);

} // namespace Quorvant
