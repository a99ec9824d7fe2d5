// Picture files made byte by byte: crafted ones that used to crash DevIL's
// decoders, exhaust memory or load as garbage, each refused with one line and
// its result code; small valid files of every accepted format, which load
// with their pixels; and the host's pixel limit.
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "EngineHost.h"
#include "IoTestSupport.h"
#include "QuorvantEngine.h"
#include "io/ImageFile.h"
#include "io/ImageProbe.h"
#include "io/PictureLimits.h"

using namespace Quorvant;
using namespace QuorvantTest;

namespace {

using Bytes = std::vector<unsigned char>;

void Le16(Bytes& b, std::uint32_t v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Le32(Bytes& b, std::uint32_t v)
{
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
void Be16(Bytes& b, std::uint32_t v)
{
    b.push_back((v >> 8) & 0xFF);
    b.push_back(v & 0xFF);
}
void Be32(Bytes& b, std::uint32_t v)
{
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}
void Text(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
Bytes Padded(Bytes b, std::size_t size)
{
    b.resize(size, 0);
    return b;
}

// An 18-byte TGA header.
Bytes Tga(unsigned type, std::uint32_t width, std::uint32_t height, unsigned bits, unsigned descriptor = 0,
          unsigned mapLength = 0, unsigned mapBits = 0)
{
    Bytes b = {0, static_cast<unsigned char>(mapLength ? 1 : 0), static_cast<unsigned char>(type)};
    Le16(b, 0);
    Le16(b, mapLength);
    b.push_back(static_cast<unsigned char>(mapBits));
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, width);
    Le16(b, height);
    b.push_back(static_cast<unsigned char>(bits));
    b.push_back(static_cast<unsigned char>(descriptor));
    return b;
}

// The 14-byte file header and 40-byte information header of a BMP; rows are
// stored top-down when topDown is set (a negative height).
Bytes Bmp(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t compression = 0,
          std::uint32_t coloursUsed = 0, std::uint32_t dataOffset = 54)
{
    Bytes b;
    Text(b, "BM");
    Le32(b, 0);
    Le32(b, 0);
    Le32(b, dataOffset);
    Le32(b, 40);
    Le32(b, static_cast<std::uint32_t>(width));
    Le32(b, static_cast<std::uint32_t>(height));
    Le16(b, 1);
    Le16(b, bits);
    Le32(b, compression);
    Le32(b, 0);
    Le32(b, 2835);
    Le32(b, 2835);
    Le32(b, coloursUsed);
    Le32(b, 0);
    return b;
}

Bytes PngHeader(std::uint32_t width, std::uint32_t height)
{
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Be32(b, 13);
    Text(b, "IHDR");
    Be32(b, width);
    Be32(b, height);
    b.insert(b.end(), {8, 2, 0, 0, 0});
    Be32(b, 0); // CRC, never reached
    return b;
}

// A little-endian TIFF whose directories give only width and height; each
// directory points at the next (0 ends the chain).
Bytes Tiff(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages, bool loop = false)
{
    Bytes b;
    Text(b, "II");
    Le16(b, 42);
    Le32(b, 8);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::uint32_t here = static_cast<std::uint32_t>(b.size());
        Le16(b, 2);
        for (std::uint32_t tag : {256u, 257u}) {
            Le16(b, tag);
            Le16(b, 4);
            Le32(b, 1);
            Le32(b, tag == 256 ? pages[i].first : pages[i].second);
        }
        Le32(b, loop ? here : i + 1 < pages.size() ? here + 2 + 24 + 4 : 0);
    }
    return b;
}

// A JPEG start and a frame header; the scan is never reached.
Bytes JpegFrame(std::uint32_t width, std::uint32_t height, unsigned components)
{
    Bytes b = {0xFF, 0xD8, 0xFF, 0xEE};
    Be16(b, 14);
    Text(b, "Adobe");
    b.insert(b.end(), {0, 100, 0, 0, 0, 0, 2}); // transform 2: YCCK
    b.insert(b.end(), {0xFF, 0xC0});
    Be16(b, 8 + 3 * components);
    b.push_back(8);
    Be16(b, height);
    Be16(b, width);
    b.push_back(static_cast<unsigned char>(components));
    for (unsigned c = 0; c < components; ++c)
        b.insert(b.end(), {static_cast<unsigned char>(c + 1), 0x11, 0});
    return b;
}

struct Loaded {
    std::uint32_t width = 0, height = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    FileResult result = fr_ok;
    std::string printed;

    explicit Loaded(const std::string& path)
    {
        CaptureOutput out;
        testing::internal::CaptureStderr(); // the warning box for unknown extensions
        result = LoadImageFile(path.c_str(), width, height, stride, channels, pixels, true);
        testing::internal::GetCapturedStderr();
        printed = out.Text();
    }
    ~Loaded() { std::free(pixels); }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    const unsigned char* Pixel(std::uint32_t x, std::uint32_t y) const { return pixels + y * stride + x * 3; }
};

class BadPictureFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartDevIL();
        DrainDevILErrors();
        SetPixelLimit(0);
    }
    void TearDown() override
    {
        SetPixelLimit(0);
        DrainDevILErrors();
    }
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        WriteBytes(dir.File(name), bytes);
        return dir.File(name);
    }
    ScratchDir dir;
};

const std::string kNotAccepted = "is not a PNG, JPEG, BMP, TGA, TIFF or PNM picture";

TEST_F(BadPictureFiles, CraftedFilesAreRefusedWithOneLineAndTheirResult)
{
    Bytes rle = Tga(10, 2, 2, 24);
    rle.insert(rle.end(), {0x84, 1, 2, 3}); // a run of 5 pixels in a 4-pixel picture
    Bytes cutRle = Tga(10, 4, 4, 24);
    cutRle.insert(cutRle.end(), {0x83, 1, 2, 3});
    Bytes ascii;
    Text(ascii, "P3\n2 2\n255\n1 2 3\n");
    Bytes noFrame = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2};
    Bytes pcx = {0x0A, 5, 1, 8};
    for (std::uint32_t v : {0u, 10u, 10u, 0u}) // xmin, ymin, xmax, ymax: a negative height
        Le16(pcx, v);
    Bytes gif;
    Text(gif, "GIF89a");
    Le16(gif, 64);
    Le16(gif, 64);
    gif.insert(gif.end(), {0xF7, 0, 0});
    Bytes wal;
    Text(wal, "textures/e1u1/wall");
    Bytes cutPpm;
    Text(cutPpm, "P6\n8 8\n255\n");
    Bytes noMax;
    Text(noMax, "P5\n2 2\n0\n");
    noMax.resize(noMax.size() + 4, 0);
    Bytes deep;
    Text(deep, "P5\n2 1\n65535\n");
    deep.insert(deep.end(), {0x80, 0, 0xFF, 0xFF});
    Bytes os2 = Padded(Bmp(3, 2, 24), 18);
    os2[14] = 12; // the 12-byte OS/2 header
    os2 = Padded(os2, 26 + 2 * 12);

    struct Case {
        const char* name;
        Bytes bytes;
        FileResult result;
        std::string reason;
    } cases[] = {
        {"cut.ppm", cutPpm, fr_unsupported, "is truncated: 11 bytes for a 8 x 8 picture"},
        {"wall.wal", Padded(wal, 26), fr_unsupported, kNotAccepted},
        {"huge.bmp", Padded(Bmp(65535, 65535, 24), 70), fr_unsupported,
         "declares 65535 x 65535 pixels, above the limit of 100000000"},
        {"big.tga", Padded(Tga(2, 20000, 20000, 24), 34), fr_unsupported,
         "declares 20000 x 20000 pixels, above the limit of 100000000"},
        {"bigger.tga", Padded(Tga(2, 40000, 40000, 24), 34), fr_unsupported,
         "declares 40000 x 40000 pixels, above the limit of 100000000"},
        {"black.tga", Padded(Tga(2, 8000, 8000, 24), 34), fr_unsupported,
         "is truncated: 34 bytes for a 8000 x 8000 picture"},
        {"cmyk.jpg", Padded(JpegFrame(28722, 25197, 4), 4500), fr_unsupported,
         "declares 28722 x 25197 pixels, above the limit of 100000000"},
        {"bad.gif", Padded(gif, 4400), fr_unsupported, kNotAccepted},
        {"negative.pcx", Padded(pcx, 340), fr_unsupported, kNotAccepted},
        {"empty.png", {}, fr_unsupported, "is empty"},
        {"overrun.tga", rle, fr_unsupported, "has a run-length packet that runs past the end of its 2 x 2 picture"},
        {"cutrle.tga", cutRle, fr_unsupported, "is truncated: 22 bytes for a 4 x 4 picture"},
        {"rle.bmp", Padded(Bmp(4, 4, 8, 1), 2000), fr_unsupported,
         "is a run-length compressed BMP, which is not supported"},
        {"palette.bmp", Padded(Bmp(4, 4, 8, 0, 300), 2000), fr_unsupported,
         "has a damaged BMP header (300 palette colours for 8 bits)"},
        {"shortrows.bmp", Padded(Bmp(4, 4, 24), 54 + 47), fr_unsupported,
         "is truncated: 101 bytes for a 4 x 4 picture"},
        {"empty.bmp", Padded(Bmp(0, 4, 24), 100), fr_unsupported, "declares an empty 0 x 4 picture"},
        {"flat.png", PngHeader(0, 5), fr_unsupported, "declares an empty 0 x 5 picture"},
        {"long.png", PngHeader(20000000, 1), fr_unsupported,
         "declares a 20000000 x 1 picture, longer on one side than 16777216 pixels"},
        {"loop.tif", Tiff({{10, 10}}, true), fr_unsupported,
         "has a damaged TIFF header (a directory outside the file or in a loop)"},
        {"pages.tif", Tiff({{8000, 8000}, {8000, 8000}}), fr_unsupported,
         "declares 128000000 pixels in 2 pages, above the limit of 100000000"},
        {"noframe.jpg", noFrame, fr_unsupported, "has a damaged JPEG header (no frame header before the scan)"},
        {"nomax.pgm", noMax, fr_unsupported, "has a damaged PNM header (largest sample value 0)"},
        {"ascii.ppm", ascii, fr_unsupported, "is truncated: 17 bytes for a 2 x 2 picture"},
        {"deep.pgm", deep, fr_unsupported, "is a 16-bit PNM, which is not supported"},
        {"os2.bmp", os2, fr_unsupported, "is an OS/2 BMP, which is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.bytes);
        const Loaded loaded(path);
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(loaded.pixels, nullptr);
        EXPECT_EQ(loaded.printed, "LoadImageFile: '" + path + "' " + c.reason + "\n");
        EXPECT_EQ(LastImageFileError(), c.reason);
        DrainDevILErrors();
    }
}

TEST_F(BadPictureFiles, PaletteIndicesBeyondThePaletteAreRefusedAfterDecoding)
{
    // Header checks pass; the indices in the pixel data do not fit the palette.
    Bytes tga = Tga(1, 2, 1, 8, 0, 2, 24);
    tga.insert(tga.end(), {10, 20, 30, 40, 50, 60}); // two map entries
    tga.insert(tga.end(), {1, 5});
    Bytes bmp = Bmp(4, 1, 8, 0, 2, 54 + 8);
    bmp.insert(bmp.end(), {0, 0, 255, 0, 255, 0, 0, 0});
    bmp.insert(bmp.end(), {0, 1, 200, 1});
    for (const auto& [name, bytes, reason] : {std::tuple{"mapped.tga", tga, "uses colour 5 of a palette of 2"},
                                              std::tuple{"indexed.bmp", bmp, "uses colour 200 of a palette of 2"}}) {
        SCOPED_TRACE(name);
        const std::string path = Write(name, bytes);
        const Loaded loaded(path);
        EXPECT_EQ(loaded.result, fr_unsupported);
        EXPECT_EQ(loaded.printed, "LoadImageFile: '" + path + "' " + reason + "\n");
    }
}

TEST_F(BadPictureFiles, PictureMemoryCannotHoldIsRefusedAsOutOfMemory)
{
    // A complete run-length TGA of 2^28 pixels in 8 MB: every check on the
    // file passes, and the engine would need 126 bytes a pixel.
    const std::uint32_t side = 1u << 14;
    const std::uint64_t needed = (std::uint64_t(side) * side) * kEngineBytesPerPixel;
    if (AvailableMemory() >= needed)
        GTEST_SKIP() << "this machine could hold " << needed << " bytes";
    ASSERT_TRUE(SetPixelLimit(kHighestPixelLimit));
    Bytes tga = Tga(10, side, side, 24);
    for (std::uint64_t left = std::uint64_t(side) * side; left > 0; left -= 128)
        tga.insert(tga.end(), {0xFF, 90, 90, 90});
    const std::string path = Write("memory.tga", tga);
    const Loaded loaded(path);
    EXPECT_EQ(loaded.result, fr_out_of_memory);
    // The file's own bytes stay in memory while it is decoded.
    const std::string megabytes = std::to_string((needed + tga.size() + 999999) / 1000000);
    EXPECT_EQ(loaded.printed.rfind("LoadImageFile: '" + path + "' needs about " + megabytes +
                                       " MB of memory for its 16384 x 16384 pixels, more than the ",
                                   0),
              0u)
        << loaded.printed;
}

// A 3 x 2 picture with six different colours, blue, green, red.
const unsigned char kColours[2][3][3] = {{{10, 20, 30}, {40, 50, 60}, {70, 80, 90}},
                                         {{100, 110, 120}, {130, 140, 150}, {160, 170, 180}}};

void Bgr(Bytes& b, std::uint32_t x, std::uint32_t y) { b.insert(b.end(), kColours[y][x], kColours[y][x] + 3); }
void Rgb(Bytes& b, std::uint32_t x, std::uint32_t y)
{
    b.insert(b.end(), {kColours[y][x][2], kColours[y][x][1], kColours[y][x][0]});
}

TEST_F(BadPictureFiles, SmallValidFilesOfEveryAcceptedKindLoad)
{
    Bytes tgaUp = Tga(2, 3, 2, 24), tgaDown = Tga(2, 3, 2, 24, 0x20), tgaRle = Tga(10, 3, 2, 24, 0x20);
    for (int y = 1; y >= 0; --y)
        for (std::uint32_t x = 0; x < 3; ++x)
            Bgr(tgaUp, x, y);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            Bgr(tgaDown, x, y);
    tgaRle.push_back(0x02); // raw packet of 3, then the second row as raw 1 + raw 2
    for (std::uint32_t x = 0; x < 3; ++x)
        Bgr(tgaRle, x, 0);
    tgaRle.push_back(0x00);
    Bgr(tgaRle, 0, 1);
    tgaRle.push_back(0x01);
    Bgr(tgaRle, 1, 1);
    Bgr(tgaRle, 2, 1);
    Bytes bmpDown = Bmp(3, -2, 24);
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 3; ++x)
            Bgr(bmpDown, x, y);
        bmpDown.insert(bmpDown.end(), {0, 0, 0}); // rows padded to 12 bytes
    }
    Bytes bmpPalette = Bmp(3, 2, 8, 0, 6, 54 + 24);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            Bgr(bmpPalette, x, y);
            bmpPalette.push_back(0);
        }
    bmpPalette.insert(bmpPalette.end(), {3, 4, 5, 0, 0, 1, 2, 0}); // bottom row first
    Bytes bmpMasks = Bmp(3, 2, 32, 3, 0, 54 + 12), tga32 = Tga(2, 3, 2, 32, 0x20);
    for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu})
        Le32(bmpMasks, mask);
    for (int y = 1; y >= 0; --y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            Bgr(bmpMasks, x, y);
            bmpMasks.push_back(255);
        }
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            Bgr(tga32, x, y);
            tga32.push_back(255);
        }
    Bytes p6, p3, p5, p2;
    Text(p6, "P6\n# a comment\n3 2\n255\n");
    Text(p3, "P3\n3 2\n255\n");
    Text(p5, "P5\n3 2\n255\n");
    Text(p2, "P2\n3 2\n255\n");
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            Rgb(p6, x, y);
            for (int k = 2; k >= 0; --k)
                Text(p3, std::to_string(kColours[y][x][k]) + (k ? " " : "\n"));
            p5.push_back(kColours[y][x][0]);
            Text(p2, std::to_string(kColours[y][x][0]) + "\n");
        }

    struct Case {
        const char* name;
        Bytes bytes;
        bool grey;
    } cases[] = {{"up.tga", tgaUp, false},
                 {"down.tga", tgaDown, false},
                 {"rle.tga", tgaRle, false},
                 {"down.bmp", bmpDown, false},
                 {"palette.bmp", bmpPalette, false},
                 {"masks.bmp", bmpMasks, false},
                 {"alpha.tga", tga32, false},
                 {"binary.ppm", p6, false},
                 {"ascii.ppm", p3, false},
                 {"binary.pgm", p5, true},
                 {"ascii.pgm", p2, true},
                 {"named-wrong.png", p6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded(Write(c.name, c.bytes));
        ASSERT_EQ(loaded.result, fr_ok) << loaded.printed;
        EXPECT_EQ(loaded.printed, "");
        ASSERT_EQ(loaded.width, 3u);
        ASSERT_EQ(loaded.height, 2u);
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 3; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(loaded.Pixel(x, y)[k], kColours[y][x][c.grey ? 0 : k]) << x << "," << y << " " << k;
    }
}

TEST_F(BadPictureFiles, BitmapPnmAndGreyRunLengthTgaLoad)
{
    // 1 is black in a bitmap: the pattern 1 0 1 / 0 1 0, in ASCII and binary.
    Bytes p1, p4, grey = Tga(11, 3, 2, 8, 0x20);
    Text(p1, "P1\n3 2\n1 0 1\n0 1 0\n");
    Text(p4, "P4\n3 2\n");
    p4.insert(p4.end(), {0xA0, 0x40});
    grey.insert(grey.end(), {0x82, 0, 0x82, 255}); // two runs of 3: a black row, a white row
    const unsigned char bitmap[2][3] = {{0, 255, 0}, {255, 0, 255}};
    const unsigned char rows[2][3] = {{0, 0, 0}, {255, 255, 255}};
    for (const auto& [name, bytes, expected] :
         {std::tuple{"ascii.pbm", p1, bitmap}, std::tuple{"binary.pbm", p4, bitmap},
          std::tuple{"grey.tga", grey, rows}}) {
        SCOPED_TRACE(name);
        const Loaded loaded(Write(name, bytes));
        ASSERT_EQ(loaded.result, fr_ok) << loaded.printed;
        ASSERT_EQ(loaded.width, 3u);
        ASSERT_EQ(loaded.height, 2u);
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 3; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(loaded.Pixel(x, y)[k], expected[y][x]) << x << "," << y;
    }
}

TEST_F(BadPictureFiles, JpegWrittenByTheEngineLoadsBack)
{
    std::vector<unsigned char> grey(16 * 8, 128);
    const std::string path = dir.File("grey.jpg");
    ASSERT_EQ(SaveImageFile(path.c_str(), 16, 8, 16, 1, grey.data()), fr_ok);
    const Bytes written = ReadBytes(path);
    ASSERT_GE(written.size(), 3u);
    EXPECT_EQ(written[0], 0xFF); // a JPEG, recognised by its start
    EXPECT_EQ(written[1], 0xD8);
    const Loaded loaded(path);
    ASSERT_EQ(loaded.result, fr_ok) << loaded.printed;
    EXPECT_EQ(loaded.width, 16u);
    EXPECT_EQ(loaded.height, 8u);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(loaded.Pixel(7, 3)[k], 128, 2);
}

TEST_F(BadPictureFiles, TheHostsPixelLimitRefusesLargerPicturesUntilRaised)
{
    Bytes ppm;
    Text(ppm, "P6\n5 3\n255\n");
    ppm.resize(ppm.size() + 5 * 3 * 3, 77);
    const std::string path = Write("fifteen.ppm", ppm);
    const HostRun run = RunHost({"limit", "14", "load",      path,        "lasterror", "loaded",   "limit", "15",
                                 "load",  path, "lasterror", "loaded",    "limit",     "14",       "limit", "0",
                                 "load",  path, "limit",     "268435457", "limit",     "268435456"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.Contains("LoadImageFile: '" + path +
                             "' declares 5 x 3 pixels, above the limit of 14\n"
                             "LoadProcess::Execute: Could not load '" +
                             path + "', Reason: Format or sub-format not supported.'... Cannot continue\n"))
        << run.out;
    const std::vector<std::string> results = run.Results();
    const std::vector<std::string> expected = {"loading",
                                               "loaded",
                                               "qvtSetPixelLimit -> 1",
                                               "qvtLoadImage -> 0",
                                               "qvtGetLastError -> 1 'declares 5 x 3 pixels, above the limit of 14'",
                                               "qvtImageLoaded -> 0",
                                               "qvtSetPixelLimit -> 1",
                                               "qvtLoadImage -> 1",
                                               "qvtGetLastError -> 0 ''",
                                               "qvtImageLoaded -> 1",
                                               "qvtSetPixelLimit -> 1",
                                               "qvtSetPixelLimit -> 1",
                                               "qvtLoadImage -> 1",
                                               "qvtSetPixelLimit -> 0",
                                               "qvtSetPixelLimit -> 1"};
    EXPECT_EQ(results, expected);
}

} // namespace
