// PNG pixel data deflated in bands on several threads: the joined stream
// inflates to exactly the input whatever its size, level and thread count,
// is the same bytes on one thread as on many, and the PNGs the picture layer
// writes with it read back, with libpng itself, to the pixels written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "PictureEncode.h"
#include "PictureFiles.h"
#include "PngDeflate.h"
#include "ScratchDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Rows of a flat picture with a few edges (compresses well) or noise (does not).
Bytes Sample(std::size_t size, bool noise)
{
    Bytes data(size);
    std::mt19937 random(static_cast<unsigned>(size));
    for (std::size_t i = 0; i < size; ++i)
        data[i] = noise ? static_cast<unsigned char>(random()) : static_cast<unsigned char>((i / 7000) * 37 + (i % 3));
    return data;
}

Bytes Inflated(const Bytes& stream, std::size_t expected)
{
    Bytes out(expected + 1);
    uLongf length = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK)
        return Bytes{0xEE}; // not a valid zlib stream (or not its Adler-32)
    out.resize(length);
    return out;
}

TEST(PngDeflate, BandsJoinIntoOneStreamOfTheInput)
{
    const std::size_t band = 256 * 1024;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5000}, band - 1, band, band + 1, 3 * band + 17,
                             std::size_t{6220800}})
        for (bool noise : {false, true})
            for (int level : {1, 6, 9}) {
                SCOPED_TRACE(std::to_string(size) + (noise ? " noisy" : " flat") + " bytes at level " +
                             std::to_string(level));
                const Bytes data = Sample(size, noise);
                Bytes one, many;
                std::string why;
                ASSERT_TRUE(quorvant::DeflateInBands(data.data(), data.size(), level, 1, one, why)) << why;
                ASSERT_TRUE(quorvant::DeflateInBands(data.data(), data.size(), level, 8, many, why)) << why;
                EXPECT_EQ(one, many);
                EXPECT_TRUE(Inflated(many, size) == data);
                if (!noise && size > 1000) {
                    EXPECT_LT(many.size(), size / 4);
                }
            }
}

TEST(PngDeflate, PicturesWrittenReadBackWithLibpngAsTheyWere)
{
    QuorvantTest::ScratchDir dir;
    std::mt19937 random(7);
    // Sizes spanning several bands, at both depths, with alpha and grey;
    // one noisy, one flat.
    const struct {
        int width, height, depth, channels;
        bool alpha, noise;
    } cases[] = {{700, 500, 8, 3, false, false},
                 {640, 480, 16, 3, false, true},
                 {300, 900, 8, 3, true, true},
                 {1001, 301, 16, 1, false, false},
                 {1, 1, 8, 3, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.depth));
        quorvant::Picture p;
        p.width = c.width;
        p.height = c.height;
        p.depth = c.depth;
        p.channels = c.channels;
        const std::size_t samples = static_cast<std::size_t>(c.width) * c.height * c.channels;
        std::vector<std::uint16_t> values(samples);
        for (std::size_t i = 0; i < samples; ++i)
            values[i] = static_cast<std::uint16_t>(c.noise ? random() : (i / 5000) * 4099 + (i / c.channels) % 13);
        if (c.depth == 8)
            for (std::uint16_t& v : values)
                v &= 0xFF;
        p.colour.resize(samples * p.SampleBytes());
        for (std::size_t i = 0; i < samples; ++i) {
            if (c.depth == 16)
                reinterpret_cast<std::uint16_t*>(p.colour.data())[i] = values[i];
            else
                p.colour[i] = static_cast<unsigned char>(values[i]);
        }
        if (c.alpha)
            for (std::size_t i = 0; i < samples / 3; ++i)
                p.alpha.push_back(static_cast<unsigned char>(i % 251));
        Bytes png;
        std::string why;
        quorvant::OutputSettings settings;
        settings.depth = c.depth;
        ASSERT_TRUE(quorvant::EncodePicture(p, "png", settings, png, why)) << why;
        const std::string path = dir.File("out.png");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
        const QuorvantTest::RawPicture back = QuorvantTest::ReadPng(path);
        ASSERT_EQ(back.width, c.width);
        ASSERT_EQ(back.height, c.height);
        ASSERT_EQ(back.depth, c.depth);
        ASSERT_EQ(back.channels, c.channels + (c.alpha ? 1 : 0));
        // ReadPng gives blue first, as the picture holds its colour.
        std::size_t wrong = 0;
        for (std::size_t i = 0, at = 0; i < samples / c.channels; ++i) {
            for (int k = 0; k < c.channels; ++k)
                wrong += back.samples[i * back.channels + k] != values[at++];
            if (c.alpha)
                wrong += back.samples[i * back.channels + 3] != i % 251;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace
