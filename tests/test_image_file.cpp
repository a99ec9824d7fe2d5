// Image files through DevIL: round trips in several formats, channel counts
// and odd widths, row order against hand-made files, the test photographs
// with grey and palette PNGs written here, and every failure with its result code and printed text.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "PngFixtures.h"
#include "io/ImageFile.h"

using namespace Quorvant;
using namespace QuorvantTest;

// Exported by DevIL but left out of its public header; queues an error.
extern "C" void ilSetError(ILenum error);

namespace {

// A loaded buffer that frees itself.
struct Loaded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    FileResult result = fr_ok;

    Loaded(const std::string& path, bool bgrOrder)
    {
        result = LoadImageFile(path.c_str(), width, height, stride, channels, pixels, bgrOrder);
    }
    ~Loaded() { std::free(pixels); }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    const unsigned char* Pixel(std::uint32_t x, std::uint32_t y) const
    {
        return pixels + static_cast<std::size_t>(y) * stride + x * 3;
    }
};

// A padded buffer of the given channel count; the padding holds 0xEE so that
// a reader of padding would show up.
struct Buffer {
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t channels;
    std::int32_t stride;
    std::vector<unsigned char> bytes;

    Buffer(std::uint32_t w, std::uint32_t h, std::uint8_t c)
        : width(w), height(h), channels(c), stride(static_cast<std::int32_t>((w * c + 3) / 4 * 4)),
          bytes(static_cast<std::size_t>(stride) * h, 0xEE)
    {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (std::uint32_t k = 0; k < c; ++k)
                    At(x, y)[k] = static_cast<unsigned char>(k == 3 ? 255 : 17 + 37 * x + 61 * y + 83 * k);
    }
    unsigned char* At(std::uint32_t x, std::uint32_t y) { return &bytes[y * stride + x * channels]; }
    FileResult Save(const std::string& path) const
    {
        return SaveImageFile(path.c_str(), width, height, stride, channels, bytes.data());
    }
};

class ImageFileTest : public DevILTest {
protected:
    // Names DevIL would hand out next; none of them may still be an image after
    // an operation, and nothing may stay bound.
    static std::vector<ILuint> ProbeNames()
    {
        ILuint probe = 0;
        ilBindImage(0);
        ilGenImages(1, &probe);
        ilDeleteImages(1, &probe);
        return {probe, probe + 1, probe + 2};
    }
    static void ExpectDevILReleased(const std::vector<ILuint>& names)
    {
        EXPECT_EQ(ilGetInteger(IL_CUR_IMAGE), 0);
        for (ILuint n : names)
            EXPECT_FALSE(ilIsImage(n)) << "DevIL image " << n << " left behind";
    }
};

TEST_F(ImageFileTest, RoundTripsKeepPixelsForEveryFormatChannelCountAndWidth)
{
    const char* extensions[] = {"png", "bmp", "tga", "ppm", "tif"};
    const std::uint8_t channelCounts[] = {1, 3, 4};
    const std::uint32_t widths[] = {3, 4, 5};
    for (const char* ext : extensions)
        for (std::uint8_t c : channelCounts)
            for (std::uint32_t w : widths) {
                // DevIL 1.7.8 writes grey TIFFs it cannot read back (RGB
                // photometry with one sample); that pair says nothing about us.
                if (c == 1 && std::string(ext) == "tif")
                    continue;
                SCOPED_TRACE(std::string(ext) + " channels " + std::to_string(c) + " width " + std::to_string(w));
                const Buffer in(w, 3, c);
                const std::string path = dir.File("rt" + std::to_string(c) + "x" + std::to_string(w) + "." + ext);
                CaptureOutput out;
                ASSERT_EQ(in.Save(path), fr_ok);
                const std::vector<ILuint> names = ProbeNames();
                Loaded bgr(path, true);
                ASSERT_EQ(bgr.result, fr_ok);
                ExpectDevILReleased(names);
                Loaded rgb(path, false);
                ASSERT_EQ(rgb.result, fr_ok);
                EXPECT_EQ(out.Text(), "");

                EXPECT_EQ(bgr.width, w);
                EXPECT_EQ(bgr.height, 3u);
                EXPECT_EQ(bgr.channels, 3);
                EXPECT_EQ(bgr.stride, static_cast<std::int32_t>((3 * w + 3) / 4 * 4));
                for (std::uint32_t y = 0; y < 3; ++y)
                    for (std::uint32_t x = 0; x < w; ++x) {
                        const unsigned char* src = &in.bytes[y * in.stride + x * c];
                        const unsigned char b = src[0], g = c == 1 ? src[0] : src[1], r = c == 1 ? src[0] : src[2];
                        const unsigned char* p = bgr.Pixel(x, y);
                        const unsigned char* q = rgb.Pixel(x, y);
                        ASSERT_EQ(p[0], b) << x << "," << y;
                        ASSERT_EQ(p[1], g) << x << "," << y;
                        ASSERT_EQ(p[2], r) << x << "," << y;
                        ASSERT_EQ(q[0], r) << x << "," << y;
                        ASSERT_EQ(q[1], g) << x << "," << y;
                        ASSERT_EQ(q[2], b) << x << "," << y;
                    }
            }
}

TEST_F(ImageFileTest, SavedFileIsUprightEvenWhenTheBufferNeedsNoPadding)
{
    // Width 4 x 3 channels: the stride equals the packed row, and the rows are
    // still reversed on the way into DevIL. A PPM shows the order directly.
    for (std::uint32_t w : {4u, 5u}) {
        SCOPED_TRACE(w);
        const Buffer in(w, 2, 3);
        const std::string path = dir.File("upright" + std::to_string(w) + ".ppm");
        ASSERT_EQ(in.Save(path), fr_ok);
        const std::vector<unsigned char> file = ReadBytes(path);
        const std::string header = "P6\n" + std::to_string(w) + " 2\n255\n";
        ASSERT_GE(file.size(), header.size() + 2 * w * 3);
        const std::size_t start = file.size() - 2 * w * 3; // samples follow the header
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const unsigned char* rgb = &file[start + (y * w + x) * 3];
                const unsigned char* bgr = &in.bytes[y * in.stride + x * 3];
                EXPECT_EQ(rgb[0], bgr[2]);
                EXPECT_EQ(rgb[1], bgr[1]);
                EXPECT_EQ(rgb[2], bgr[0]);
            }
    }
}

TEST_F(ImageFileTest, HandMadeFilesLoadTopRowFirst)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> (*encode)(const BgrPicture&);
        std::uint32_t width;
    } cases[] = {{"bottomup.bmp", &EncodeBottomUpBmp, 5},
                 {"bottomup3.bmp", &EncodeBottomUpBmp, 3},
                 {"plain.ppm", &EncodePpm, 3},
                 {"plain5.ppm", &EncodePpm, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BgrPicture picture = GradientPicture(c.width, 4);
        WriteBytes(dir.File(c.name), c.encode(picture));
        Loaded loaded(dir.File(c.name), true);
        ASSERT_EQ(loaded.result, fr_ok);
        ASSERT_EQ(loaded.width, c.width);
        ASSERT_EQ(loaded.height, 4u);
        EXPECT_EQ(loaded.stride, c.width == 3 ? 12 : 16);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(loaded.Pixel(x, y)[k], picture.Pixel(x, y)[k]) << x << "," << y << " ch " << k;
    }
}

// The pixels DevIL itself gives for a file, as red, green, blue top row first.
std::vector<unsigned char> DevILReference(const std::string& path, std::uint32_t& width, std::uint32_t& height)
{
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    std::vector<unsigned char> rgb;
    if (ilLoadImage(path.c_str()) && ilConvertImage(IL_RGB, IL_UNSIGNED_BYTE)) {
        width = ilGetInteger(IL_IMAGE_WIDTH);
        height = ilGetInteger(IL_IMAGE_HEIGHT);
        const unsigned char* data = ilGetData();
        rgb.assign(data, data + width * height * 3);
        if (ilGetInteger(IL_IMAGE_ORIGIN) != IL_ORIGIN_UPPER_LEFT)
            for (std::uint32_t y = 0; y < height / 2; ++y)
                std::swap_ranges(rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3,
                                 rgb.begin() + (height - 1 - y) * width * 3);
    }
    ilBindImage(0);
    ilDeleteImages(1, &image);
    return rgb;
}

TEST_F(ImageFileTest, PhotosGreyAndPaletteFilesLoadAsThreeChannels)
{
    WriteBytes(dir.File("grey.png"), GreyPhotoPng());
    WriteBytes(dir.File("palette.png"), PalettePng());
    struct Case {
        std::string path;
        std::uint32_t width, height;
        std::int32_t stride;
        bool grey;
    } cases[] = {{PhotoPath("coffee.png"), 600, 400, 1800, false}, {PhotoPath("chelsea.png"), 451, 300, 1356, false},
                 {PhotoPath("rocket.jpg"), 640, 427, 1920, false}, {PhotoPath("astronaut.png"), 512, 512, 1536, false},
                 {dir.File("grey.png"), 512, 512, 1536, true},     {dir.File("palette.png"), 10, 10, 32, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string& path = c.path;
        CaptureOutput out;
        Loaded loaded(path, true);
        ASSERT_EQ(loaded.result, fr_ok);
        EXPECT_EQ(out.Text(), "");
        EXPECT_EQ(loaded.width, c.width);
        EXPECT_EQ(loaded.height, c.height);
        EXPECT_EQ(loaded.stride, c.stride);
        EXPECT_EQ(loaded.channels, 3);

        std::uint32_t rw = 0, rh = 0;
        const std::vector<unsigned char> reference = DevILReference(path, rw, rh);
        ASSERT_EQ(rw, c.width);
        ASSERT_EQ(rh, c.height);
        bool coloured = false;
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const unsigned char* p = loaded.Pixel(x, y);
                const unsigned char* r = &reference[(y * c.width + x) * 3];
                ASSERT_EQ(p[0], r[2]) << x << "," << y;
                ASSERT_EQ(p[1], r[1]) << x << "," << y;
                ASSERT_EQ(p[2], r[0]) << x << "," << y;
                if (p[0] != p[1] || p[1] != p[2])
                    coloured = true;
            }
        EXPECT_EQ(coloured, !c.grey);
    }
}

TEST_F(ImageFileTest, UnknownExtensionWarnsOnStandardErrorAndLoadsFromTheHeader)
{
    const std::string source = dir.File("palette.png");
    WriteBytes(source, PalettePng());
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {{"picture.xyz", ".xyz"}, {"noextension", "None given"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::copy_file(source, dir.File(c.name));
        CaptureOutput out;
        testing::internal::CaptureStderr();
        Loaded loaded(dir.File(c.name), true);
        const std::string box = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded.result, fr_ok);
        EXPECT_EQ(loaded.width, 10u);
        EXPECT_EQ(loaded.height, 10u);
        EXPECT_EQ(box, std::string("Pixmill.dll Warning: The given file extension (") + c.shown +
                           ") is not recognized.\nTrying to infer format from header. This may fail!\n");
        EXPECT_EQ(out.Text(), "");
    }
}

TEST_F(ImageFileTest, OverlongExtensionIsCutToTheWarningsBufferNotWrittenPastIt)
{
    // The last '.' sits in a folder name, so the "extension" runs through the
    // deep folders below it: longer than the 1024-byte text of the warning.
    std::string folder = dir.File("deep.folder");
    for (int i = 0; i < 5; ++i)
        folder += "/" + std::string(240, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/picture";
    WriteBytes(path, PalettePng());

    testing::internal::CaptureStderr();
    Loaded loaded(path, true);
    const std::string box = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.result, fr_ok);
    const std::string full = "The given file extension (" + path.substr(path.rfind('.')) +
                             ") is not recognized.\nTrying to infer format from header. This may fail!";
    ASSERT_GT(full.size(), 1023u);
    EXPECT_EQ(box, "Pixmill.dll Warning: " + full.substr(0, 1023) + "\n");
}

TEST_F(ImageFileTest, BadInputGivesItsResultAndLeavesNothingBehind)
{
    std::filesystem::create_directory(dir.File("folder"));
    std::filesystem::create_directory(dir.File("folder.png"));
    WriteBytes(dir.File("empty.png"), {});
    std::vector<unsigned char> jpeg = ReadBytes(PhotoPath("rocket.jpg"));
    jpeg.resize(jpeg.size() / 5);
    WriteBytes(dir.File("truncated.jpg"), jpeg);
    std::vector<unsigned char> png = ReadBytes(PhotoPath("coffee.png"));
    png.resize(300);
    WriteBytes(dir.File("truncated.png"), png);
    WriteBytes(dir.File("text.bmp"), std::vector<unsigned char>(100, 'x'));

    // Every file that exists but is refused prints one line saying why.
    struct Case {
        const char* name;
        FileResult expected;
        bool warns;
        const char* refusal;
    } cases[] = {
        {"missing.png", fr_file_not_found, false, ""},
        {"folder", fr_unsupported, true, "could not be read: Is a directory"},
        {"folder.png", fr_unsupported, false, "could not be read: Is a directory"},
        {"empty.png", fr_unsupported, false, "is empty"},
        {"truncated.jpg", fr_unsupported, false,
         "could not be decoded as a JPEG picture (damaged or of an unsupported kind)"},
        // Cut inside a chunk: the chunk walk finds it before any decoder runs.
        {"truncated.png", fr_unsupported, false,
         "is truncated: the PNG chunk at byte 73 runs past the end of the file"},
        {"text.bmp", fr_unsupported, false, "is not a PNG, JPEG, BMP, TGA, TIFF or PNM picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char sentinel = 0;
        Loaded loaded("", true); // fr_file_not_found for the empty path, nothing allocated
        EXPECT_EQ(loaded.result, fr_file_not_found);
        loaded.pixels = &sentinel;
        const std::vector<ILuint> names = ProbeNames();
        CaptureOutput out;
        testing::internal::CaptureStderr();
        loaded.result = LoadImageFile(dir.File(c.name).c_str(), loaded.width, loaded.height, loaded.stride,
                                      loaded.channels, loaded.pixels, true);
        const std::string box = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded.result, c.expected);
        EXPECT_EQ(loaded.pixels, &sentinel);
        loaded.pixels = nullptr;
        EXPECT_EQ(box.empty(), !c.warns) << box;
        EXPECT_EQ(out.Text(), *c.refusal ? "LoadImageFile: '" + dir.File(c.name) + "' " + c.refusal + "\n" : "");
        ExpectDevILReleased(names);
        DrainDevILErrors();
    }
}

TEST_F(ImageFileTest, ErrorsLeftByAFailedLoadArePrintedBeforeTheNextLoad)
{
    // A PNG whose header and chunks pass the checks but whose first image
    // data chunk is damaged: DevIL's decoder fails and leaves its errors queued.
    std::vector<unsigned char> png = ReadBytes(PhotoPath("coffee.png"));
    const std::string bytes(png.begin(), png.end());
    const std::size_t data = bytes.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    for (std::size_t i = data + 4; i < data + 68 && i < png.size(); ++i)
        png[i] ^= 0x5A;
    WriteBytes(dir.File("cut.png"), png);
    WriteBytes(dir.File("palette.png"), PalettePng());
    CaptureOutput out;
    Loaded failed(dir.File("cut.png"), true);
    EXPECT_EQ(failed.result, fr_unsupported);
    out.Take();
    Loaded next(dir.File("palette.png"), true);
    EXPECT_EQ(next.result, fr_ok);
    const std::string printed = out.Take();
    EXPECT_EQ(printed.rfind("  1 (L155): Error: ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
}

TEST_F(ImageFileTest, PrintLibraryErrorsNumbersAndClearsThePendingErrors)
{
    CaptureOutput out;
    PrintLibraryErrors(46);
    EXPECT_EQ(out.Take(), "");
    ilSetError(IL_INVALID_VALUE);
    ilSetError(IL_COULD_NOT_OPEN_FILE);
    PrintLibraryErrors(46);
    // DevIL hands its errors back newest first.
    EXPECT_EQ(out.Take(), std::string("  1 (L 46): Error: ") + iluErrorString(IL_COULD_NOT_OPEN_FILE) + "\n" +
                              "  2 (L 46): Error: " + iluErrorString(IL_INVALID_VALUE) + "\n");
    EXPECT_EQ(ilGetError(), static_cast<ILenum>(IL_NO_ERROR));
}

TEST_F(ImageFileTest, SaveFailuresGiveTheirResultAndPrintDevILsCode)
{
    std::filesystem::create_directory(dir.File("taken.png"));
    struct Case {
        std::string path;
        FileResult expected;
        std::string printed;
    } cases[] = {
        {dir.File("noextension"), fr_no_extension, ""},
        {dir.File("picture.xyz"), fr_unsupported, "Error: " + std::to_string(IL_INVALID_EXTENSION) + "\n"},
        {dir.File("picture.gif"), fr_unsupported, "Error: " + std::to_string(IL_INVALID_EXTENSION) + "\n"},
        {dir.File("nowhere/picture.png"), fr_unsupported,
         "SaveImageFile: could not write '" + dir.File("nowhere/picture.png") + "': No such file or directory\n"},
        {dir.File("taken.png"), fr_unsupported,
         "SaveImageFile: could not write '" + dir.File("taken.png") + "': Is a directory\n"},
    };
    const Buffer in(3, 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<ILuint> names = ProbeNames();
        CaptureOutput out;
        EXPECT_EQ(in.Save(c.path), c.expected);
        EXPECT_EQ(out.Text(), c.printed);
        ExpectDevILReleased(names);
        DrainDevILErrors();
    }
    EXPECT_FALSE(FileExists(dir.File("noextension")));
    EXPECT_FALSE(FileExists(dir.File("picture.xyz")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("taken.png")));
}

TEST_F(ImageFileTest, SizesAFormatCannotHoldAreRefusedBeforeWriting)
{
    // TGA's header holds 16 bits a side (70000 used to wrap to 4464), and
    // DevIL's PNG writer crashes in libpng's check of sides above 1000000.
    struct Case {
        std::string name;
        std::uint32_t width, height;
        std::string says;
    } cases[] = {
        {"wide.tga", 70000, 1, "TGA holds at most 65535 pixels a side, not 70000 x 1"},
        {"tall.tga", 1, 65536, "TGA holds at most 65535 pixels a side, not 1 x 65536"},
        {"wide.png", 1100000, 1, "PNG holds at most 1000000 pixels a side, not 1100000 x 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Buffer in(c.width, c.height, 3);
        const std::vector<ILuint> names = ProbeNames();
        CaptureOutput out;
        EXPECT_EQ(in.Save(dir.File(c.name)), fr_unsupported);
        EXPECT_EQ(out.Text(),
                  "SaveImageFile: could not write '" + dir.File(c.name) + "': could not be written: " + c.says + "\n");
        EXPECT_EQ(LastImageFileError(), "could not be written: " + c.says);
        EXPECT_FALSE(FileExists(dir.File(c.name)));
        ExpectDevILReleased(names);
    }
    // At the limit the file is written and reads back whole.
    ASSERT_EQ(Buffer(65535, 1, 3).Save(dir.File("edge.tga")), fr_ok);
    Loaded edge(dir.File("edge.tga"), true);
    EXPECT_EQ(edge.width, 65535u);
}

TEST_F(ImageFileTest, SavingReplacesAnExistingFile)
{
    const std::string path = dir.File("again.png");
    ASSERT_EQ(Buffer(3, 2, 3).Save(path), fr_ok);
    ASSERT_EQ(Buffer(5, 4, 3).Save(path), fr_ok);
    Loaded loaded(path, true);
    ASSERT_EQ(loaded.result, fr_ok);
    EXPECT_EQ(loaded.width, 5u);
    EXPECT_EQ(loaded.height, 4u);
}

TEST_F(ImageFileTest, WriteBoundImageRefusesChannelCountsWithoutAFormat)
{
    const Buffer in(3, 2, 2);
    ILuint image = 0;
    ilGenImages(1, &image);
    EXPECT_EQ(WriteBoundImage(image, 3, 2, in.stride, 2, in.bytes.data(), true, true), fr_unsupported);
    ilBindImage(0);
    ilDeleteImages(1, &image);
    CaptureOutput out;
    EXPECT_EQ(in.Save(dir.File("two.png")), fr_unsupported);
    EXPECT_EQ(out.Text().rfind("Error: ", 0), 0u) << out.Text();
}

TEST(SystemErrorText, PrintsTheCLibraryTextWithALineFeed)
{
    CaptureOutput out;
    errno = ENOENT;
    PrintLastSystemError();
    EXPECT_EQ(out.Take(), std::string(std::strerror(ENOENT)) + "\n");
}

} // namespace
