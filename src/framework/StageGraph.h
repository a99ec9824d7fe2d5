#pragma once
// The engine's stage graph, linked in one place from the table of its links
// (framework/StageTable.h). The engine links its own stages with it; tests and
// benchmarks link stand-ins in the roles of the load and copy-out stages the
// same way.
#include "framework/StageTable.h"

namespace Quorvant {

class Process;

// One stage for each entry of the stage table, in its order: load, smoothing,
// centre and surround, edges, banding, warp, copy-out.
struct StageGraph {
    Process* stages[kStageCount] = {};
};

// Links the stages, upstream first, printing two lines a link.
void LinkStageGraph(const StageGraph& graph);

} // namespace Quorvant
