// The command's resampler (--resize): sizes, and what the filter does to
// pixels that have a known right answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PictureResize.h"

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

// A decoded picture of the command: its colour and its alpha get the new
// size together, 16-bit samples stay 16-bit, and a size above the engine's
// pixel limit is refused with the picture left as it was.
TEST(Resize, PicturesResizeTheirAlphaAndKeepTheirDepth)
{
    quorvant::Picture picture;
    picture.width = 40;
    picture.height = 20;
    picture.depth = 16;
    std::vector<std::uint16_t> colour(40 * 20 * 3), alpha(40 * 20);
    for (std::size_t i = 0; i < colour.size(); ++i)
        colour[i] = static_cast<std::uint16_t>(40000 + (i % 3) * 1000); // flat per channel, above 8 bits
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            alpha[y * 40 + x] = x < 20 ? 0 : 65535; // transparent left half, opaque right half
    const auto* c = reinterpret_cast<const unsigned char*>(colour.data());
    const auto* a = reinterpret_cast<const unsigned char*>(alpha.data());
    picture.colour.assign(c, c + colour.size() * 2);
    picture.alpha.assign(a, a + alpha.size() * 2);

    std::string why;
    ASSERT_TRUE(quorvant::ResizePicture({true, 0, 50}, picture, why)) << why;
    ASSERT_EQ(picture.width, 20);
    ASSERT_EQ(picture.height, 10);
    ASSERT_EQ(picture.colour.size(), 20u * 10 * 3 * 2);
    ASSERT_EQ(picture.alpha.size(), 20u * 10 * 2);
    const std::uint16_t* words = picture.Words();
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(words[(5 * 20 + 7) * 3 + ch], 40000 + ch * 1000) << ch; // flat stays flat, at 16 bits
    const auto* alphaWords = reinterpret_cast<const std::uint16_t*>(picture.alpha.data());
    EXPECT_EQ(alphaWords[5 * 20 + 1], 0); // far from the edge of the halves
    EXPECT_EQ(alphaWords[5 * 20 + 18], 65535);

    // The size is checked before any pixel is touched.
    quorvant::Picture huge;
    huge.width = 20000;
    huge.height = 10000;
    EXPECT_FALSE(quorvant::ResizePicture({true, 0, 100}, huge, why));
    EXPECT_EQ(why, "resized to 20000 x 10000 it would be above the limit of 100000000 pixels");
    EXPECT_EQ(huge.width, 20000);
}
