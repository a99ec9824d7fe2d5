#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "image/Image.h"
#include "kernels/color/PixelOps.h"
#include "TestSupport.h"

using Quorvant::Image;

TEST(PixelOps, ToByteTruncatesThenClamps)
{
    const struct {
        float in;
        int out;
    } cases[] = {
        {0.0f, 0},
        {0.99f, 0},
        {1.0f, 1},
        {127.5f, 127},
        {254.99f, 254},
        {255.0f, 255},
        {300.0f, 255},
        {-0.9f, 0},
        {-5.0f, 0},
        {1e30f, 255},
        {-1e30f, 0},
        {std::numeric_limits<float>::infinity(), 255},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Quorvant::ToByte(c.in), c.out) << "ToByte(" << c.in << ")";
}

TEST(PixelOps, FillOneChannelBytesCoversPadding)
{
    Image img("unspecified", Quorvant::ct_rgb);
    img.Allocate(Image::t_byte, 1, 3, 4, nullptr);
    ASSERT_EQ(img.stride, 4);
    const float value[3] = {300.0f, 0.0f, 0.0f};
    Quorvant::Fill(img, value);
    for (std::size_t i = 0; i < img.ByteSize(); ++i)
        EXPECT_EQ(img.data[i], 255) << "byte " << i;
}

TEST(PixelOps, FillThreeChannelBytesLeavesPaddingAlone)
{
    Image img("unspecified", Quorvant::ct_rgb);
    img.Allocate(Image::t_byte, 3, 5, 3, nullptr);
    ASSERT_EQ(img.stride, 16);
    for (std::size_t i = 0; i < img.ByteSize(); ++i)
        img.data[i] = 0x77;
    const float value[3] = {12.9f, -1.0f, 256.0f};
    Quorvant::Fill(img, value);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        const unsigned char* row = img.Row(y);
        for (std::uint32_t x = 0; x < img.width; ++x) {
            EXPECT_EQ(row[3 * x + 0], 12);
            EXPECT_EQ(row[3 * x + 1], 0);
            EXPECT_EQ(row[3 * x + 2], 255);
        }
        EXPECT_EQ(row[15], 0x77) << "padding of row " << y;
    }
}

TEST(PixelOps, FillFloatImages)
{
    const float value[3] = {100.0f, -3.5f, 7.25f};
    Image lab("Quantized", Quorvant::ct_lab);
    lab.Allocate(Image::t_float, 3, 7, 5, nullptr);
    Quorvant::Fill(lab, value);
    Image single("Edges", Quorvant::ct_lightness);
    single.Allocate(Image::t_float, 1, 7, 5, nullptr);
    Quorvant::Fill(single, value);
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 7; ++x) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(lab.FloatRow(y)[3 * x + c], value[c]);
            EXPECT_EQ(single.FloatRow(y)[x], 100.0f);
        }
}

TEST(PixelOps, ExtractChannelTagsByColour)
{
    const struct {
        Quorvant::ColorTag src;
        Quorvant::ColorTag dst;
    } cases[] = {{Quorvant::ct_lab, Quorvant::ct_lightness}, {Quorvant::ct_rgb, Quorvant::ct_single}};
    for (const auto& c : cases) {
        Image src("Sharpened", c.src);
        src.Allocate(Image::t_float, 3, 5, 3, nullptr);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t i = 0; i < 15; ++i)
                src.FloatRow(y)[i] = static_cast<float>(100 * y + i);
        Image dst("L", Quorvant::ct_rgb);
        Quorvant::ExtractChannel(dst, src);
        EXPECT_EQ(dst.colorTag, c.dst);
        EXPECT_EQ(dst.nChannels, 1);
        EXPECT_EQ(dst.format, Image::t_float);
        EXPECT_EQ(dst.stride, 20);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 5; ++x)
                EXPECT_EQ(dst.FloatRow(y)[x], static_cast<float>(100 * y + 3 * x));
    }
}

TEST(PixelOps, ExtractChannelOfBytesReshapesThenThrows)
{
    Image src("bytes", Quorvant::ct_lab);
    src.Allocate(Image::t_byte, 3, 6, 2, nullptr);
    Image dst("L", Quorvant::ct_rgb);
    dst.Allocate(Image::t_float, 3, 2, 2, nullptr);
    try {
        Quorvant::ExtractChannel(dst, src);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Image::ExtractChannel: not yet implemented for byte images");
    }
    EXPECT_EQ(dst.nChannels, 1);
    EXPECT_EQ(dst.format, Image::t_byte);
    EXPECT_EQ(dst.width, 6u);
    EXPECT_EQ(dst.height, 2u);
    EXPECT_EQ(dst.colorTag, Quorvant::ct_lightness);
}

TEST(PixelOps, ScaleToBytesTruncatesAndSaturates)
{
    Image src("unspecified", Quorvant::ct_single);
    src.Allocate(Image::t_float, 1, 5, 1, nullptr);
    const float in[5] = {0.5f, -0.2f, 1.5f, 1.0f, 0.2f};
    for (int i = 0; i < 5; ++i)
        src.FloatRow(0)[i] = in[i];
    // dst starts as a view: it must get a buffer of its own.
    std::vector<unsigned char> lent(8, 0xEE);
    Image dst("display", Quorvant::ct_rgb);
    dst.Wrap(5, 1, 1, Image::t_byte, 8, lent.data(), Quorvant::ct_rgb);
    Quorvant::ScaleToBytes(dst, src);
    EXPECT_FALSE(dst.borrowed);
    EXPECT_EQ(dst.colorTag, Quorvant::ct_single);
    EXPECT_EQ(dst.stride, 8);
    const int expected[5] = {127, 0, 255, 255, 51};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dst.Row(0)[i], expected[i]) << "sample " << in[i];
    EXPECT_EQ(lent, std::vector<unsigned char>(8, 0xEE));

    unsigned char* const buffer = dst.data;
    Quorvant::ScaleToBytes(dst, src);
    EXPECT_EQ(dst.data, buffer);
}

TEST(PixelOps, ScaleToBytesKeepsChannelLayout)
{
    Image src("unspecified", Quorvant::ct_rgb);
    src.Allocate(Image::t_float, 3, 3, 2, nullptr);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t i = 0; i < 9; ++i)
            src.FloatRow(y)[i] = static_cast<float>(i + 9 * y) / 20.0f;
    Image dst("display", Quorvant::ct_rgb);
    Quorvant::ScaleToBytes(dst, src);
    ASSERT_EQ(dst.nChannels, 3);
    ASSERT_EQ(dst.stride, 12);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t i = 0; i < 9; ++i)
            EXPECT_EQ(dst.Row(y)[i], Quorvant::ToByte(src.FloatRow(y)[i] * 255.0f));
}

TEST(PixelOps, MakeDisplayImageChoosesByTag)
{
    // 8-bit colour: a view, so later changes of the source show through.
    Image bgr("picture", Quorvant::ct_rgb);
    bgr.Allocate(Image::t_byte, 3, 2, 2, nullptr);
    const float grey[3] = {40.0f, 50.0f, 60.0f};
    Quorvant::Fill(bgr, grey);
    Image view("display", Quorvant::ct_rgb);
    Quorvant::MakeDisplayImage(bgr, view);
    EXPECT_TRUE(view.borrowed);
    EXPECT_EQ(view.data, bgr.data);
    bgr.Row(1)[3] = 200;
    EXPECT_EQ(view.Row(1)[3], 200);

    // Lab: converted to blue-green-red bytes.
    Image lab("Sharpened", Quorvant::ct_lab);
    lab.Allocate(Image::t_float, 3, 2, 1, nullptr);
    const float white[3] = {100.0f, 0.0f, 0.0f};
    Quorvant::Fill(lab, white);
    Image fromLab("display", Quorvant::ct_lab);
    Quorvant::MakeDisplayImage(lab, fromLab);
    EXPECT_EQ(fromLab.colorTag, Quorvant::ct_rgb);
    EXPECT_EQ(fromLab.Row(0)[0], 254);
    EXPECT_EQ(fromLab.Row(0)[1], 255);
    EXPECT_EQ(fromLab.Row(0)[2], 255);

    // Float colour: scaled from 0..1. Lightness: grey from 0..100, so an edge
    // image shows its lines instead of saturating to white.
    const struct {
        Quorvant::ColorTag tag;
        float value;
        int byte;
    } scaled[] = {{Quorvant::ct_rgb, 0.5f, 127},         {Quorvant::ct_lightness, 100.0f, 255},
                  {Quorvant::ct_lightness, 50.0f, 127},  {Quorvant::ct_lightness, 0.5f, 1},
                  {Quorvant::ct_lightness, 120.0f, 255}, {Quorvant::ct_single, 0.25f, 63}};
    for (const auto& c : scaled) {
        Image src("Edges", c.tag);
        src.Allocate(Image::t_float, 1, 3, 2, nullptr);
        const float v[3] = {c.value, 0.0f, 0.0f};
        Quorvant::Fill(src, v);
        Image dst("display", Quorvant::ct_rgb);
        Quorvant::MakeDisplayImage(src, dst);
        EXPECT_FALSE(dst.borrowed);
        EXPECT_EQ(dst.format, Image::t_byte);
        EXPECT_EQ(dst.colorTag, c.tag);
        EXPECT_EQ(dst.Row(1)[2], c.byte) << "tag " << c.tag;
    }

    // Byte lightness: dst stays as it was.
    Image lightBytes("Edges", Quorvant::ct_lightness);
    lightBytes.Allocate(Image::t_byte, 1, 4, 4, nullptr);
    Image untouched("display", Quorvant::ct_lab);
    Quorvant::MakeDisplayImage(lightBytes, untouched);
    EXPECT_EQ(untouched.data, nullptr);
    EXPECT_EQ(untouched.colorTag, Quorvant::ct_lab);
}

TEST(PixelOps, MultiplyLightnessScalesOnlyL)
{
    Image picture("Quantized", Quorvant::ct_lab);
    picture.Allocate(Image::t_float, 3, 3, 2, nullptr);
    const float colour[3] = {80.0f, 12.0f, -7.0f};
    Quorvant::Fill(picture, colour);
    // A wider edge image than the picture: its own stride is used.
    Image edges("Edges", Quorvant::ct_lightness);
    edges.Allocate(Image::t_float, 1, 5, 3, nullptr);
    const float edgeValues[3] = {50.0f, 100.0f, 0.0f};
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            edges.FloatRow(y)[x] = x < 3 ? edgeValues[x] : -1.0f;
    Quorvant::MultiplyLightness(edges, picture);
    for (std::uint32_t y = 0; y < 2; ++y) {
        const float* p = picture.FloatRow(y);
        EXPECT_EQ(p[0], 40.0f);
        EXPECT_EQ(p[3], 80.0f);
        EXPECT_EQ(p[6], 0.0f);
        for (std::uint32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(p[3 * x + 1], 12.0f);
            EXPECT_EQ(p[3 * x + 2], -7.0f);
        }
    }
}

// The parallel copies give exactly the bytes of CopyFrom (padding included)
// and the merge exactly CopyFrom followed by MultiplyLightness, whatever the
// destination held before.
TEST(PixelOps, ParallelCopyAndMergeEqualTheSerialSteps)
{
    const struct {
        Image::Format format;
        std::uint32_t channels, width, height;
    } shapes[] = {{Image::t_byte, 3, 5, 3},
                  {Image::t_byte, 1, 7, 4},
                  {Image::t_float, 3, 9, 5},
                  {Image::t_float, 1, 1, 1},
                  {Image::t_float, 3, 0, 0}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height << " x " << shape.channels);
        Image src("src", Quorvant::ct_lab);
        src.Allocate(shape.format, shape.channels, shape.width, shape.height, nullptr);
        for (std::size_t i = 0; i < src.ByteSize(); ++i)
            src.data[i] = static_cast<unsigned char>(31 * i + 7);
        Image serial("serial", Quorvant::ct_rgb), parallel("parallel", Quorvant::ct_rgb);
        parallel.Allocate(Image::t_byte, 3, 2, 2, nullptr); // another shape first
        serial.CopyFrom(src);
        Quorvant::CopyImage(parallel, src);
        EXPECT_EQ(parallel.width, serial.width);
        EXPECT_EQ(parallel.height, serial.height);
        EXPECT_EQ(parallel.nChannels, serial.nChannels);
        EXPECT_EQ(parallel.format, serial.format);
        EXPECT_EQ(parallel.colorTag, serial.colorTag);
        ASSERT_EQ(parallel.ByteSize(), serial.ByteSize());
        EXPECT_EQ(std::vector<unsigned char>(parallel.data, parallel.data + parallel.ByteSize()),
                  std::vector<unsigned char>(serial.data, serial.data + serial.ByteSize()));
    }

    Image colors("colors", Quorvant::ct_lab);
    colors.Allocate(Image::t_float, 3, 11, 6, nullptr);
    Image edges("edges", Quorvant::ct_lightness);
    edges.Allocate(Image::t_float, 1, 13, 7, nullptr);
    for (std::uint32_t y = 0; y < 7; ++y)
        for (std::uint32_t x = 0; x < 13; ++x) {
            edges.FloatRow(y)[x] = 3.7f * static_cast<float>(x + y);
            if (y < 6 && x < 11)
                for (std::uint32_t c = 0; c < 3; ++c)
                    colors.FloatRow(y)[3 * x + c] = 1.3f * static_cast<float>(x) - 2.1f * static_cast<float>(y + c);
        }
    Image serial("serial", Quorvant::ct_rgb), merged("merged", Quorvant::ct_rgb);
    serial.CopyFrom(colors);
    Quorvant::MultiplyLightness(edges, serial);
    Quorvant::MergeLightness(edges, colors, merged);
    EXPECT_EQ(merged.colorTag, Quorvant::ct_lab);
    ASSERT_EQ(merged.ByteSize(), serial.ByteSize());
    EXPECT_EQ(std::vector<unsigned char>(merged.data, merged.data + merged.ByteSize()),
              std::vector<unsigned char>(serial.data, serial.data + serial.ByteSize()));
}
