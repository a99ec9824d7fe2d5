// The vector power over arrays, per target, and its comparison with
// std::pow on a sample (PowRows.h).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/color/PowRowsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "kernels/color/LabPixel.h"
#include "kernels/color/PowLanes-inl.h"
#include "kernels/color/PowRows.h"
#include "kernels/SimdTables.h"

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {

// The single-lane target is never used for kernels (SimdTables.h).
#if HWY_TARGET != HWY_SCALAR

namespace {

void PowLanesRow(const float* in, float y, float* out, std::size_t count)
{
    const hn::ScalableTag<float> df;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(PowLanes(df, hn::LoadU(df, in + i), y), df, out + i);
    if (i < count) {
        // The rest through a whole vector on the stack, its other lanes 1.
        HWY_ALIGN float buffer[64];
        for (float& f : buffer)
            f = 1.0f;
        std::memcpy(buffer, in + i, (count - i) * sizeof(float));
        hn::Store(PowLanes(df, hn::Load(df, buffer), y), df, buffer);
        std::memcpy(out + i, buffer, (count - i) * sizeof(float));
    }
}

} // namespace

#endif

PowRowFunction PowRowOfTarget()
{
#if HWY_TARGET == HWY_SCALAR
    return nullptr;
#else
    return &PowLanesRow;
#endif
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(PowRowOfTarget);

namespace {

PowRowFunction PowRowOf(std::size_t target)
{
    const auto get = HWY_DISPATCH_TABLE(PowRowOfTarget)[target];
    return get != nullptr ? get() : nullptr;
}

// Floats from the conversion's threshold to 1, about 4500 of them, every
// table interval of the logarithm met with varying mantissas, and both ends.
std::vector<float> ProbeInputs()
{
    std::vector<float> inputs;
    std::uint32_t from, to;
    const float last = 1.0f;
    std::memcpy(&from, &LabPixel::kLabEpsilon, sizeof from);
    std::memcpy(&to, &last, sizeof to);
    for (std::uint32_t b = from; b <= to; b += 0x3001u) {
        float x;
        std::memcpy(&x, &b, sizeof x);
        inputs.push_back(x);
    }
    inputs.push_back(last);
    return inputs;
}

} // namespace

std::vector<PowRow> PowRows()
{
    std::vector<PowRow> rows;
    for (const VectorTarget& target : RunnableTargets())
        if (const PowRowFunction row = PowRowOf(target.index))
            rows.push_back({target.name, target.index, row});
    return rows;
}

bool PowLanesMatchLibm(std::size_t target)
{
    const PowRowFunction row = PowRowOf(target);
    if (row == nullptr)
        return false;
    const std::vector<float> inputs = ProbeInputs();
    std::vector<float> lanes(inputs.size());
    row(inputs.data(), LabPixel::kOneThird, lanes.data(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const float libm = std::pow(inputs[i], LabPixel::kOneThird);
        if (std::memcmp(&libm, &lanes[i], sizeof libm) != 0)
            return false;
    }
    return true;
}

} // namespace Quorvant::Simd
#endif
