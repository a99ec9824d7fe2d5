#pragma once
// Replays the recorded bilateral iterations after a parameter file was read
// or the defaults were restored.
namespace Quorvant {

class Process;
class BilateralProcess;

// 1 when the replay completed, 0 when the load stage could not read its file.
int ReplayBilateralHistory(Process* loadStage, BilateralProcess* bilateral);

} // namespace Quorvant
