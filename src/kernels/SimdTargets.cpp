// The vector targets the processor runs, by dispatch index (SimdTables.h).
#include <cstdint>

#include <hwy/targets.h>

#include "kernels/SimdTables.h"

namespace Quorvant::Simd {

std::vector<VectorTarget> RunnableTargets()
{
    // Highway's dispatch index i (1 = best) stands for its target bit
    // i + HWY_HIGHEST_TARGET_BIT - HWY_MAX_DYNAMIC_TARGETS; the last index
    // is the portable fallback, which every processor runs.
    constexpr std::size_t kTargets = HWY_MAX_DYNAMIC_TARGETS + 1;
    const std::int64_t runs = HWY_CHOSEN_TARGET_SHIFT(hwy::SupportedTargets()) | HWY_CHOSEN_TARGET_MASK_SCALAR;
    std::vector<VectorTarget> targets;
    for (std::size_t i = 1; i <= kTargets; ++i) {
        if (!((runs >> i) & 1))
            continue;
        const std::int64_t target = i == kTargets
                                        ? std::int64_t{HWY_EMU128}
                                        : std::int64_t{1} << (i + HWY_HIGHEST_TARGET_BIT - HWY_MAX_DYNAMIC_TARGETS);
        targets.push_back({hwy::TargetName(target), i});
    }
    return targets;
}

} // namespace Quorvant::Simd
