#include <array>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "image/Image.h"
#include "kernels/color/PixelOps.h"
#include "TestSupport.h"

using Quorvant::Image;

namespace {

// One row of 8-bit blue-green-red pixels.
void SetBgrPixels(Image& img, const std::vector<std::array<unsigned char, 3>>& pixels)
{
    img.Allocate(Image::t_byte, 3, static_cast<std::uint32_t>(pixels.size()), 1, nullptr);
    for (std::size_t x = 0; x < pixels.size(); ++x)
        for (int c = 0; c < 3; ++c)
            img.Row(0)[3 * x + c] = pixels[x][c];
}

// One row of Lab pixels.
void SetLabPixels(Image& img, const std::vector<std::array<float, 3>>& pixels)
{
    img.Allocate(Image::t_float, 3, static_cast<std::uint32_t>(pixels.size()), 1, nullptr);
    for (std::size_t x = 0; x < pixels.size(); ++x)
        for (int c = 0; c < 3; ++c)
            img.FloatRow(0)[3 * x + c] = pixels[x][c];
}

// The Lab value whose linear red, green and blue come out as given, worked out
// in double precision with the forward rows (all components well above the
// linear branch).
std::array<float, 3> LabForLinearRgb(double r, double g, double b)
{
    const double X = 0.433953 * r + 0.376219 * g + 0.189828 * b;
    const double Y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    const double Z = 0.017758 * r + 0.109477 * g + 0.872766 * b;
    const double fx = std::cbrt(X), fy = std::cbrt(Y), fz = std::cbrt(Z);
    return {static_cast<float>(116.0 * fy - 16.0), static_cast<float>(500.0 * (fx - fy)),
            static_cast<float>(200.0 * (fy - fz))};
}

} // namespace

TEST(ColorConversion, BgrToLabOfKnownColours)
{
    // Full-intensity primaries have the same Lab with or without gamma, so the
    // published sRGB/D65 values apply.
    const struct {
        const char* what;
        std::array<unsigned char, 3> bgr;
        std::array<float, 3> lab;
        float tolerance;
    } cases[] = {
        {"white", {255, 255, 255}, {100.0f, 0.0f, 0.0f}, 0.01f},
        {"red", {0, 0, 255}, {53.24f, 80.09f, 67.20f}, 0.02f},
        {"green", {0, 255, 0}, {87.73f, -86.18f, 83.18f}, 0.02f},
        {"blue", {255, 0, 0}, {32.30f, 79.19f, -107.86f}, 0.02f},
    };
    std::vector<std::array<unsigned char, 3>> pixels;
    for (const auto& c : cases)
        pixels.push_back(c.bgr);
    Image src("unspecified", Quorvant::ct_rgb);
    SetBgrPixels(src, pixels);
    Image lab("Lab", Quorvant::ct_rgb);
    Quorvant::ConvertBgrToLab(src, lab);
    EXPECT_EQ(lab.colorTag, Quorvant::ct_lab);
    EXPECT_EQ(lab.format, Image::t_float);
    EXPECT_EQ(lab.nChannels, 3);
    EXPECT_EQ(lab.stride, static_cast<std::int32_t>(12 * pixels.size()));
    for (std::size_t x = 0; x < pixels.size(); ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(lab.FloatRow(0)[3 * x + c], cases[x].lab[c], cases[x].tolerance)
                << cases[x].what << " channel " << c;
}

TEST(ColorConversion, BgrToLabOfBlackIsExactlyZero)
{
    Image src("unspecified", Quorvant::ct_rgb);
    SetBgrPixels(src, {{0, 0, 0}});
    Image lab("Lab", Quorvant::ct_rgb);
    Quorvant::ConvertBgrToLab(src, lab);
    EXPECT_EQ(lab.FloatRow(0)[0], 0.0f);
    EXPECT_EQ(lab.FloatRow(0)[1], 0.0f);
    EXPECT_EQ(lab.FloatRow(0)[2], 0.0f);
}

TEST(ColorConversion, BgrToLabDarkValuesTakeLinearBranch)
{
    // Grey 2: Y = 2/255 < 0.008856, so L = 903.3 Y and a = b = 0.
    Image src("unspecified", Quorvant::ct_rgb);
    SetBgrPixels(src, {{2, 2, 2}});
    Image lab("Lab", Quorvant::ct_rgb);
    Quorvant::ConvertBgrToLab(src, lab);
    EXPECT_NEAR(lab.FloatRow(0)[0], 903.3f * 2.0f / 255.0f, 1e-4f);
    EXPECT_NEAR(lab.FloatRow(0)[1], 0.0f, 1e-4f);
    EXPECT_NEAR(lab.FloatRow(0)[2], 0.0f, 1e-4f);
}

TEST(ColorConversion, LabToBgrOfKnownValues)
{
    const auto negativeRed = LabForLinearRgb(-0.01, 128.5 / 255.0, 64.5 / 255.0);
    const auto brightRed = LabForLinearRgb(1.2, 128.5 / 255.0, 64.5 / 255.0);
    const struct {
        const char* what;
        std::array<float, 3> lab;
        std::array<int, 3> bgr;
    } cases[] = {
        {"white", {100.0f, 0.0f, 0.0f}, {254, 255, 255}},
        {"black", {0.0f, 0.0f, 0.0f}, {0, 0, 0}},
        {"red at -0.01", negativeRed, {64, 128, 2}},
        {"red at 1.2", brightRed, {64, 128, 255}},
    };
    std::vector<std::array<float, 3>> pixels;
    for (const auto& c : cases)
        pixels.push_back(c.lab);
    Image src("unspecified", Quorvant::ct_lab);
    SetLabPixels(src, pixels);
    Image bgr("display", Quorvant::ct_lab);
    Quorvant::ConvertLabToBgr(src, bgr);
    EXPECT_EQ(bgr.colorTag, Quorvant::ct_rgb);
    EXPECT_EQ(bgr.format, Image::t_byte);
    EXPECT_EQ(bgr.stride, 12);
    for (std::size_t x = 0; x < pixels.size(); ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(bgr.Row(0)[3 * x + c], cases[x].bgr[c]) << cases[x].what << " channel " << c;
}

TEST(ColorConversion, RoundTripsOfWhiteAndGrey)
{
    Image src("unspecified", Quorvant::ct_rgb);
    SetBgrPixels(src, {{255, 255, 255}, {128, 128, 128}});
    Image lab("Lab", Quorvant::ct_rgb), back("display", Quorvant::ct_rgb);
    Quorvant::ConvertBgrToLab(src, lab);
    Quorvant::ConvertLabToBgr(lab, back);
    const int expected[6] = {255, 255, 255, 128, 128, 127};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(back.Row(0)[i], expected[i]) << "byte " << i;
}

TEST(ColorConversion, RoundTripOfByteCubeIsWithinOneUnit)
{
    // Every third level of each channel: a mismatch between the two matrices
    // or a slip in either formula shows up as a larger error somewhere.
    std::vector<int> levels;
    for (int v = 0; v < 256; v += 3)
        levels.push_back(v);
    levels.push_back(255);
    const auto count = static_cast<std::uint32_t>(levels.size());
    Image src("unspecified", Quorvant::ct_rgb);
    src.Allocate(Image::t_byte, 3, count, count * count, nullptr);
    for (std::uint32_t b = 0; b < count; ++b)
        for (std::uint32_t g = 0; g < count; ++g)
            for (std::uint32_t r = 0; r < count; ++r) {
                unsigned char* p = src.Row(b * count + g) + 3 * r;
                p[0] = static_cast<unsigned char>(levels[b]);
                p[1] = static_cast<unsigned char>(levels[g]);
                p[2] = static_cast<unsigned char>(levels[r]);
            }
    Image lab("Lab", Quorvant::ct_rgb), back("display", Quorvant::ct_rgb);
    Quorvant::ConvertBgrToLab(src, lab);
    Quorvant::ConvertLabToBgr(lab, back);
    int worst = 0;
    for (std::uint32_t y = 0; y < src.height; ++y)
        for (std::uint32_t i = 0; i < 3 * count; ++i)
            worst = std::max(worst, std::abs(src.Row(y)[i] - back.Row(y)[i]));
    EXPECT_LE(worst, 1);
}

TEST(ColorConversion, DestinationsAreReusedOrReplaced)
{
    Image src("unspecified", Quorvant::ct_rgb);
    SetBgrPixels(src, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    Image lab("Lab", Quorvant::ct_lab);
    Quorvant::ConvertBgrToLab(src, lab);
    unsigned char* const labBuffer = lab.data;
    Quorvant::ConvertBgrToLab(src, lab);
    EXPECT_EQ(lab.data, labBuffer);

    // A destination that is a view of the right shape gets its own buffer and
    // the lent pixels stay as they were.
    std::vector<unsigned char> lent(12, 0xCC);
    Image out("display", Quorvant::ct_rgb);
    out.Wrap(3, 1, 3, Image::t_byte, 12, lent.data(), Quorvant::ct_rgb);
    Quorvant::ConvertLabToBgr(lab, out);
    EXPECT_FALSE(out.borrowed);
    EXPECT_NE(out.data, lent.data());
    EXPECT_EQ(lent, std::vector<unsigned char>(12, 0xCC));
    for (int i = 0; i < 9; ++i)
        EXPECT_LE(std::abs(out.Row(0)[i] - src.Row(0)[i]), 1);
    unsigned char* const outBuffer = out.data;
    Quorvant::ConvertLabToBgr(lab, out);
    EXPECT_EQ(out.data, outBuffer);
}
