#pragma once
// The engine's fixed seven-stage graph, linked in one place. The engine links
// its own stages with it; tests and benchmarks link stand-ins in the roles of
// the load and copy-out stages the same way.
namespace Quorvant {

class Process;

struct StageGraph {
    Process* load = nullptr;
    Process* bilateral = nullptr;
    Process* centreSurround = nullptr;
    Process* dog = nullptr;
    Process* quantization = nullptr;
    Process* warpSharp = nullptr;
    Process* copyOut = nullptr;
};

// Links the stages, upstream first, printing the fourteen link lines. The link
// order fixes the lists the validation walks: the smoothing feeds the edges
// first and the banding second, and the warp stage takes the edges as its
// first input and the colours as its second.
void LinkStageGraph(const StageGraph& graph);

} // namespace Quorvant
