#pragma once
// Whole-buffer operations on byte pictures for the image-file layer, the
// clipboard and pictures handed over in memory. Rows are stride bytes apart;
// each operation runs its rows through the kernel table on the worker threads.
#include <cstddef>
#include <cstdint>

namespace Quorvant {

// Row i of src (rowBytes bytes) becomes row i of dst, or row rows - 1 - i
// when reverse is set. Any byte pointers, src and dst not overlapping.
void CopyRows(const void* src, std::ptrdiff_t srcStride, void* dst, std::ptrdiff_t dstStride, std::size_t rowBytes,
              std::size_t rows, bool reverse);

// Display bytes of 1, 3 or 4 channels -> a bitmap of 4 bytes a pixel (blue,
// green, red, 0; grey three times; 4 channels as they are), rows bitmapStride
// bytes apart. Bytes of the bitmap beyond 4 * width are not written.
void DisplayToBitmap(const std::uint8_t* pixels, std::ptrdiff_t stride, std::size_t channels, std::size_t width,
                     std::size_t rows, std::uint8_t* bitmap, std::ptrdiff_t bitmapStride);

// Pixels of 1, 3 or 4 bytes -> 3 bytes blue first (grey three times, red
// first reordered when redFirst, alpha dropped).
void PixelsToBgr(const std::uint8_t* pixels, std::ptrdiff_t stride, std::size_t channels, bool redFirst,
                 std::size_t width, std::size_t rows, std::uint8_t* bgr, std::ptrdiff_t bgrStride);

// Exchanges the first and the third byte of every pixel of 3 bytes, in place.
void SwapRedBlue(std::uint8_t* pixels, std::ptrdiff_t stride, std::size_t width, std::size_t rows);

// The position of the first of count bytes that is not below limit, count if none.
std::size_t FirstByteNotBelow(const std::uint8_t* bytes, std::size_t count, unsigned limit);

} // namespace Quorvant
