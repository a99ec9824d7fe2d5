// The command's resampler (--resize): sizes, and what the filter does to
// pixels that have a known right answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Resize.h"

using quorvant::ResizedSize;
using quorvant::ResizePixels;
using quorvant::ResizeRequest;

TEST(Resize, SizesKeepTheAspectRatioAndTheAskedLongEdge)
{
    const struct {
        ResizeRequest request;
        int width, height, newWidth, newHeight;
    } cases[] = {
        {{true, 300, 0}, 600, 400, 300, 200},   {{true, 0, 50}, 600, 400, 300, 200},
        {{true, 1000, 0}, 600, 400, 1000, 667}, {{true, 45, 0}, 40, 90, 20, 45},
        {{true, 1, 0}, 600, 400, 1, 1},         {{true, 0, 0.01}, 600, 400, 1, 1},
        {{false, 0, 0}, 600, 400, 600, 400},    {{true, 0, 200}, 3, 1, 6, 2},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        ResizedSize(c.request, c.width, c.height, w, h);
        EXPECT_EQ(w, c.newWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.newHeight) << c.width << "x" << c.height;
    }
}

TEST(Resize, SameSizeIsExactAndFlatStaysFlat)
{
    // A 7 x 5 picture with 3 channels, rows padded to 24 bytes.
    const int w = 7, h = 5, stride = 24;
    std::vector<std::uint8_t> pixels(stride * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i)
            pixels[y * stride + i] = static_cast<std::uint8_t>(y * 40 + i * 9);
    const std::vector<std::uint8_t> same = ResizePixels(pixels.data(), w, h, stride, 3, w, h);
    ASSERT_EQ(same.size(), static_cast<std::size_t>(3 * w * h));
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i)
            EXPECT_EQ(same[y * 3 * w + i], pixels[y * stride + i]) << y << "," << i;

    std::vector<std::uint8_t> flat(3 * 64 * 48);
    for (std::size_t i = 0; i < flat.size(); i += 3) {
        flat[i] = 10;
        flat[i + 1] = 128;
        flat[i + 2] = 250;
    }
    for (auto [nw, nh] : {std::pair{13, 9}, std::pair{200, 150}, std::pair{1, 1}}) {
        const std::vector<std::uint8_t> out = ResizePixels(flat.data(), 64, 48, 3 * 64, 3, nw, nh);
        for (std::size_t i = 0; i < out.size(); i += 3) {
            ASSERT_EQ(out[i], 10) << nw;
            ASSERT_EQ(out[i + 1], 128) << nw;
            ASSERT_EQ(out[i + 2], 250) << nw;
        }
    }
}

TEST(Resize, ShrinkingAveragesInsteadOfPickingPixels)
{
    // One-pixel black and white columns: a filter that picks pixels would keep
    // a column of one colour; an averaging one gives the middle grey.
    const int w = 64, h = 8;
    std::vector<std::uint8_t> stripes(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            stripes[y * w + x] = x % 2 ? 255 : 0;
    const std::vector<std::uint8_t> out = ResizePixels(stripes.data(), w, h, w, 1, 16, 2);
    for (int x = 1; x < 15; ++x) // away from the borders
        EXPECT_NEAR(out[x], 127.5, 2) << x;
}
