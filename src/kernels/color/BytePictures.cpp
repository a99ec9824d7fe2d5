#include "kernels/color/BytePictures.h"

#include <cstring>

#include "kernels/KernelTable.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

namespace {
template <typename Byte>
Byte* RowOf(Byte* base, std::ptrdiff_t stride, std::int64_t y)
{
    return base + static_cast<std::ptrdiff_t>(y) * stride;
}
} // namespace

void CopyRows(const void* src, std::ptrdiff_t srcStride, void* dst, std::ptrdiff_t dstStride, std::size_t rowBytes,
              std::size_t rows, bool reverse)
{
    if (rowBytes == 0)
        return;
    const auto* in = static_cast<const std::uint8_t*>(src);
    auto* out = static_cast<std::uint8_t*>(dst);
    const auto count = static_cast<std::int64_t>(rows);
    ParallelRows(count, [&](std::int64_t i) {
        const std::int64_t target = reverse ? count - 1 - i : i;
        std::memcpy(RowOf(out, dstStride, target), RowOf(in, srcStride, i), rowBytes);
    });
}

void DisplayToBitmap(const std::uint8_t* pixels, std::ptrdiff_t stride, std::size_t channels, std::size_t width,
                     std::size_t rows, std::uint8_t* bitmap, std::ptrdiff_t bitmapStride)
{
    const KernelTable& k = Kernels();
    ParallelRows(static_cast<std::int64_t>(rows), [&](std::int64_t y) {
        k.bitmapRow(RowOf(pixels, stride, y), channels, RowOf(bitmap, bitmapStride, y), width);
    });
}

void PixelsToBgr(const std::uint8_t* pixels, std::ptrdiff_t stride, std::size_t channels, bool redFirst,
                 std::size_t width, std::size_t rows, std::uint8_t* bgr, std::ptrdiff_t bgrStride)
{
    const KernelTable& k = Kernels();
    ParallelRows(static_cast<std::int64_t>(rows), [&](std::int64_t y) {
        k.toBgrRow(RowOf(pixels, stride, y), channels, redFirst, RowOf(bgr, bgrStride, y), width);
    });
}

void SwapRedBlue(std::uint8_t* pixels, std::ptrdiff_t stride, std::size_t width, std::size_t rows)
{
    const KernelTable& k = Kernels();
    ParallelRows(static_cast<std::int64_t>(rows),
                 [&](std::int64_t y) { k.swapRedBlueRow(RowOf(pixels, stride, y), width); });
}

std::size_t FirstByteNotBelow(const std::uint8_t* bytes, std::size_t count, unsigned limit)
{
    return Kernels().firstByteNotBelow(bytes, count, limit);
}

} // namespace Quorvant
