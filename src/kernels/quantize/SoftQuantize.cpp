#include "kernels/quantize/SoftQuantize.h"

#include <cstring>

#include "image/Image.h"
#include "kernels/KernelTable.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

void SoftQuantize(Image& dst, const Image& src, std::uint32_t levels, float sobel, float lowSharpness,
                  float highSharpness)
{
    const std::uint32_t width = src.width;
    const std::uint32_t height = src.height;
    if (width == 0 || height == 0)
        return;

    const QuantizeBands bands = MakeQuantizeBands(levels, sobel, lowSharpness, highSharpness);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3 * sizeof(float);
    const KernelTable& k = Kernels();

    std::memcpy(dst.Row(0), src.Row(0), rowBytes);
    ParallelRows(1, static_cast<std::int64_t>(height) - 1, [&](std::int64_t yy) {
        const auto y = static_cast<std::uint32_t>(yy);
        k.softQuantizeRow(src.FloatRow(y - 1), src.FloatRow(y), src.FloatRow(y + 1), dst.FloatRow(y), width, bands);
    });
    if (height > 1)
        std::memcpy(dst.Row(height - 1), src.Row(height - 1), rowBytes);
}

} // namespace Quorvant
