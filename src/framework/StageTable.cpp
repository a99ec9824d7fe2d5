#include "framework/StageTable.h"

#include <cstring>

namespace Quorvant {

const StageDeclaration* FindStageDeclaration(const char* name)
{
    if (!name)
        return nullptr;
    for (const StageDeclaration& stage : kStageTable)
        if (std::strcmp(stage.name, name) == 0)
            return &stage;
    return nullptr;
}

std::size_t StageImageCount(const StageDeclaration& stage)
{
    std::size_t count = 0;
    while (count < stage.images.size() && stage.images[count].name)
        ++count;
    return count;
}

// Checked where the table is written: every link joins two stages, upstream
// to downstream in the table's order, and the creation places are a
// permutation of the stages.
constexpr bool LinksFlowDownstream()
{
    for (const StageLink& link : kStageLinks)
        if (link.from >= kStageCount || link.to >= kStageCount || link.from >= link.to)
            return false;
    return true;
}
static_assert(LinksFlowDownstream());

constexpr bool CreationIsAPermutation()
{
    for (std::size_t place = 0; place < kStageCount; ++place) {
        std::size_t holders = 0;
        for (const StageDeclaration& stage : kStageTable)
            holders += stage.creation == place ? 1 : 0;
        if (holders != 1)
            return false;
    }
    return true;
}
static_assert(CreationIsAPermutation());

} // namespace Quorvant
