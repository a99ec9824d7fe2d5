// The vector tanh over arrays, per target, and its comparison with
// std::tanh on a sample (TanhRows.h).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/quantize/TanhRowsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "kernels/quantize/TanhLanes-inl.h"
#include "kernels/SimdTables.h"
#include "kernels/quantize/TanhRows.h"

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {

// The single-lane target is never used for kernels (SimdTables.h).
#if HWY_TARGET != HWY_SCALAR

namespace {

void TanhLanesRow(const float* in, float* out, std::size_t count)
{
    const hn::ScalableTag<float> df;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(TanhLanes(df, hn::LoadU(df, in + i)), df, out + i);
    if (i < count) {
        // The rest through a whole vector on the stack.
        HWY_ALIGN float buffer[64] = {};
        std::memcpy(buffer, in + i, (count - i) * sizeof(float));
        hn::Store(TanhLanes(df, hn::Load(df, buffer)), df, buffer);
        std::memcpy(out + i, buffer, (count - i) * sizeof(float));
    }
}

} // namespace

#endif

TanhRowFunction TanhRowOfTarget()
{
#if HWY_TARGET == HWY_SCALAR
    return nullptr;
#else
    return &TanhLanesRow;
#endif
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(TanhRowOfTarget);

namespace {

TanhRowFunction TanhRowOf(std::size_t target)
{
    const auto get = HWY_DISPATCH_TABLE(TanhRowOfTarget)[target];
    return get != nullptr ? get() : nullptr;
}

// Bit patterns across every branch of tanhf (2^-32 to 28, about 260 a sign,
// mantissas varying) and at its boundaries, zero, a denormal, infinity and
// NaN, both signs. Where two tanhf differ they differ on about a fifth of
// such inputs.
std::vector<float> ProbeInputs()
{
    std::vector<std::uint32_t> bits;
    for (std::uint32_t b = 0x2f800000u; b < 0x41e00000u; b += 0x11800bu)
        bits.push_back(b);
    for (std::uint32_t b : {0x0u, 0x1u, 0x23ffffffu, 0x24000000u, 0x3f7fffffu, 0x3f800000u, 0x41afffffu, 0x41b00000u,
                            0x7f800000u, 0x7fc00000u})
        bits.push_back(b);
    std::vector<float> inputs;
    for (std::uint32_t sign : {0x0u, 0x80000000u})
        for (std::uint32_t b : bits) {
            const std::uint32_t pattern = b | sign;
            float x;
            std::memcpy(&x, &pattern, sizeof x);
            inputs.push_back(x);
        }
    return inputs;
}

} // namespace

std::vector<TanhRow> TanhRows()
{
    std::vector<TanhRow> rows;
    for (const VectorTarget& target : RunnableTargets())
        if (const TanhRowFunction row = TanhRowOf(target.index))
            rows.push_back({target.name, target.index, row});
    return rows;
}

bool TanhLanesMatchLibm(std::size_t target)
{
    const TanhRowFunction row = TanhRowOf(target);
    if (row == nullptr)
        return false;
    const std::vector<float> inputs = ProbeInputs();
    std::vector<float> lanes(inputs.size());
    row(inputs.data(), lanes.data(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const float libm = std::tanh(inputs[i]);
        if (std::memcmp(&libm, &lanes[i], sizeof libm) != 0)
            return false;
    }
    return true;
}

} // namespace Quorvant::Simd
#endif
