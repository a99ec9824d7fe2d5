#include "framework/StageGraph.h"

#include "framework/Process.h"

namespace Quorvant {

void LinkStageGraph(const StageGraph& g)
{
    for (const StageLink& link : kStageLinks)
        Connect(g.stages[link.from], g.stages[link.to]);
}

} // namespace Quorvant
