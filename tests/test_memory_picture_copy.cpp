// The copies of pictures handed over in memory write every byte of their
// buffer themselves (it is not cleared first): each layout's samples land in
// blue, green, red order and the row padding is zero even where the memory
// held other bytes before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "io/MemoryPicture.h"
#include "io/WideMemoryPicture.h"

namespace {

using Quorvant::MemoryPicture;

// Leaves freed blocks of about bytes full of 0xab, so that a buffer of that
// size made next is likely to start with them.
void DirtyTheHeap(std::size_t bytes)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(std::malloc(bytes));
        std::memset(blocks.back(), 0xab, bytes);
    }
    for (void* b : blocks)
        std::free(b);
}

struct Layout {
    int code;
    int channels;
    bool redFirst;
};
constexpr Layout kLayouts[] = {{Quorvant::ml_grey, 1, false},
                               {Quorvant::ml_bgr, 3, false},
                               {Quorvant::ml_rgb, 3, true},
                               {Quorvant::ml_bgra, 4, false},
                               {Quorvant::ml_rgba, 4, true}};

// The expected blue, green, red of pixel x of a row in layout l.
template <typename Sample>
void Expected(const Sample* in, const Layout& l, int x, Sample* bgr)
{
    const Sample* p = in + static_cast<std::ptrdiff_t>(x) * l.channels;
    if (l.channels == 1) {
        bgr[0] = bgr[1] = bgr[2] = p[0];
        return;
    }
    bgr[0] = p[l.redFirst ? 2 : 0];
    bgr[1] = p[1];
    bgr[2] = p[l.redFirst ? 0 : 2];
}

TEST(MemoryPictureCopy, EveryLayoutAndWidthGivesBgrRowsWithZeroPadding)
{
    for (const Layout& l : kLayouts)
        for (int width : {1, 2, 3, 5, 7, 64}) {
            const int height = 5;
            const int stride = l.channels * width + 3; // the host's own padding, not copied
            std::vector<unsigned char> in(static_cast<std::size_t>(stride) * height);
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<unsigned char>(i * 7 + 1);
            DirtyTheHeap(static_cast<std::size_t>((3 * width + 3) / 4 * 4) * height);
            const MemoryPicture copy = Quorvant::CopyMemoryPicture(in.data(), width, height, stride, l.code);
            ASSERT_EQ(copy.stride % 4, 0);
            for (int y = 0; y < height; ++y) {
                const unsigned char* row = copy.pixels.data() + static_cast<std::size_t>(y) * copy.stride;
                for (int x = 0; x < width; ++x) {
                    unsigned char bgr[3];
                    Expected(in.data() + static_cast<std::size_t>(y) * stride, l, x, bgr);
                    ASSERT_EQ(std::memcmp(row + 3 * x, bgr, 3), 0) << "layout " << l.code << " width " << width;
                }
                for (int b = 3 * width; b < copy.stride; ++b)
                    ASSERT_EQ(row[b], 0) << "layout " << l.code << " width " << width << " padding byte " << b;
            }
        }
}

TEST(MemoryPictureCopy, SixteenBitRowsOfOddWidthsHaveZeroPadding)
{
    for (const Layout& l : kLayouts)
        for (int width : {1, 3, 5}) {
            const int height = 4;
            const int strideWords = l.channels * width + 1;
            std::vector<std::uint16_t> in(static_cast<std::size_t>(strideWords) * height);
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<std::uint16_t>(i * 4099 + 3);
            DirtyTheHeap(static_cast<std::size_t>((6 * width + 3) / 4 * 4) * height);
            const MemoryPicture copy =
                Quorvant::CopyWideMemoryPicture(in.data(), width, height, 2 * strideWords, l.code);
            for (int y = 0; y < height; ++y) {
                const unsigned char* row = copy.pixels.data() + static_cast<std::size_t>(y) * copy.stride;
                for (int x = 0; x < width; ++x) {
                    std::uint16_t bgr[3];
                    Expected(in.data() + static_cast<std::size_t>(y) * strideWords, l, x, bgr);
                    ASSERT_EQ(std::memcmp(row + 6 * x, bgr, 6), 0) << "layout " << l.code << " width " << width;
                }
                for (int b = 6 * width; b < copy.stride; ++b)
                    ASSERT_EQ(row[b], 0) << "layout " << l.code << " width " << width << " padding byte " << b;
            }
        }
}

} // namespace
