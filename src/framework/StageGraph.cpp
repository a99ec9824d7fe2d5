#include "framework/StageGraph.h"

#include "framework/Process.h"

namespace Quorvant {

void LinkStageGraph(const StageGraph& g)
{
    Connect(g.load, g.bilateral);
    Connect(g.bilateral, g.centreSurround);
    Connect(g.centreSurround, g.dog);
    Connect(g.dog, g.warpSharp);
    Connect(g.warpSharp, g.copyOut);
    Connect(g.bilateral, g.quantization);
    Connect(g.quantization, g.warpSharp);
}

} // namespace Quorvant
