#pragma once
// Helpers for the image-file, stage, clipboard and dialog tests: DevIL start-up
// as the library's load hook does it, a scratch folder, and small writers for
// files whose layout a test wants to control byte by byte.
#include <IL/il.h>
#include <IL/ilu.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestSupport.h"
#include "io/ImageFile.h"
#include "io/ImageLibrary.h"

namespace QuorvantTest {

// Starts DevIL once per test program, the way the library's load hook does.
inline void StartDevIL()
{
    static const bool started = (Quorvant::StartImageLibrary(), true);
    (void)started;
}

// Throws away whatever DevIL still has queued, so that one test's leftovers
// are not printed by the next.
inline void DrainDevILErrors()
{
    while (ilGetError() != IL_NO_ERROR) {}
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The whole content of a file as bytes (empty when it cannot be read).
inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

// A picture given as blue, green, red triples, top row first, packed.
struct BgrPicture {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<unsigned char> bgr;

    const unsigned char* Pixel(std::uint32_t x, std::uint32_t y) const { return &bgr[(y * width + x) * 3]; }
};

// Every pixel different: the row and the column can be read back from it.
inline BgrPicture GradientPicture(std::uint32_t width, std::uint32_t height)
{
    BgrPicture p{width, height, std::vector<unsigned char>(width * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            unsigned char* px = &p.bgr[(y * width + x) * 3];
            px[0] = static_cast<unsigned char>(10 + 40 * x);
            px[1] = static_cast<unsigned char>(20 + 50 * y);
            px[2] = static_cast<unsigned char>(200 - 30 * x - 7 * y);
        }
    return p;
}

// A 24-bit Windows bitmap stored the usual way, bottom row first.
inline std::vector<unsigned char> EncodeBottomUpBmp(const BgrPicture& p)
{
    const std::uint32_t rowBytes = (p.width * 3 + 3) / 4 * 4;
    const std::uint32_t dataSize = rowBytes * p.height;
    std::vector<unsigned char> out;
    auto u16 = [&](std::uint32_t v) {
        out.push_back(v & 0xff);
        out.push_back((v >> 8) & 0xff);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    u32(54 + dataSize);
    u32(0);
    u32(54);
    u32(40);
    u32(p.width);
    u32(p.height); // positive height: rows stored bottom to top
    u16(1);
    u16(24);
    u32(0);
    u32(dataSize);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::uint32_t y = p.height - 1 - r;
        for (std::uint32_t x = 0; x < p.width; ++x)
            out.insert(out.end(), p.Pixel(x, y), p.Pixel(x, y) + 3);
        for (std::uint32_t pad = p.width * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

// A binary PPM (red, green, blue samples, top row first).
inline std::vector<unsigned char> EncodePpm(const BgrPicture& p)
{
    const std::string header = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    std::vector<unsigned char> out(header.begin(), header.end());
    for (std::uint32_t i = 0; i < p.width * p.height; ++i) {
        out.push_back(p.bgr[i * 3 + 2]);
        out.push_back(p.bgr[i * 3 + 1]);
        out.push_back(p.bgr[i * 3 + 0]);
    }
    return out;
}

// A picture file read with the engine's file layer, blue first, freed at the
// end of the scope; result says whether it could be read.
struct LoadedPicture {
    std::uint32_t width = 0, height = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    Quorvant::FileResult result = Quorvant::fr_unsupported;
    explicit LoadedPicture(const std::string& path)
    {
        StartDevIL();
        result = Quorvant::LoadImageFile(path.c_str(), width, height, stride, channels, pixels, true);
    }
    ~LoadedPicture() { std::free(pixels); }
    LoadedPicture(const LoadedPicture&) = delete;
    LoadedPicture& operator=(const LoadedPicture&) = delete;
};

// The base of the tests that read and write files through DevIL: DevIL
// started and its error queue empty before and after each test, and a scratch
// folder of the test's own.
class DevILTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartDevIL();
        DrainDevILErrors();
        ASSERT_FALSE(dir.Path().empty());
    }
    void TearDown() override { DrainDevILErrors(); }

    ScratchDir dir;
};

} // namespace QuorvantTest
