#include "kernels/quantize/SoftThreshold.h"

#include "image/Image.h"
#include "kernels/KernelTable.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

void SoftThreshold(Image& edges, const Image& center, const Image& surround, float scale, float zero, float softness,
                   float black, float white)
{
    edges.ReshapeLike(center);
    const ThresholdCurve curve = MakeThresholdCurve(scale, zero, softness, black, white);
    const KernelTable& k = Kernels();
    ParallelRows(static_cast<std::int64_t>(edges.height), [&](std::int64_t y) {
        const auto row = static_cast<std::uint32_t>(y);
        k.softThresholdRow(center.FloatRow(row), surround.FloatRow(row), edges.FloatRow(row), edges.width, curve);
    });
}

} // namespace Quorvant
