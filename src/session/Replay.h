#pragma once
// Replays the recorded bilateral iterations after a parameter file was read
// or the defaults were restored.
#include "session/Engine.h"

namespace Quorvant {

// 1 when the replay completed, 0 when the load stage could not read its file.
int ReplayBilateralHistory(const EngineStages& stages);

} // namespace Quorvant
