// The quorvant command and the studio over pictures of every format, made
// here with libvips: each input format reads, each output format is what its
// name says and reads back, a phone photo (EXIF orientation 6, a Display P3
// profile, camera make and model) comes out upright in sRGB with its metadata,
// --strip drops it, and hostile or damaged files give one line and a failure.
// The C interface of libQuorvantPictures.so reads and writes the same way.
#include <dlfcn.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PictureDecode.h"
#include "PictureFiles.h"
#include "ProcessRunner.h"
#include "QuorvantPictures.h"
#include "ScratchDir.h"
#include "TestSupport.h"
#include "VipsFiles.h"

using QuorvantTest::CommandRun;
using QuorvantTest::ReadWithVips;
using QuorvantTest::VipsPictureRecipe;
using QuorvantTest::VipsReadBack;

namespace {

using Bytes = std::vector<unsigned char>;

class CommandFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = scratch_.Path();
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
    }
    CommandRun Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), QUORVANT_COMMAND);
        return QuorvantTest::RunCommand(args, dir_);
    }
    CommandRun Shell(const std::string& line)
    {
        return QuorvantTest::RunCommand({"/bin/sh", "-c", "Q='" + std::string(QUORVANT_COMMAND) + "'; " + line}, dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Make(const std::string& name, const VipsPictureRecipe& recipe)
    {
        std::string why;
        ASSERT_TRUE(QuorvantTest::WriteVipsPicture(Path(name), recipe, why)) << name << ": " << why;
    }
    void Write(const std::string& name, const Bytes& bytes)
    {
        std::ofstream out(Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    VipsReadBack Read(const std::string& name) const { return ReadWithVips(Path(name)); }

    QuorvantTest::ScratchDir scratch_;

    std::string dir_;
};

// Red (220, 40, 40) and blue (40, 60, 220), as WriteVipsPicture paints them.
bool Reddish(const std::vector<double>& rgb) { return rgb.size() >= 3 && rgb[0] > rgb[2] + 60; }
bool Bluish(const std::vector<double>& rgb) { return rgb.size() >= 3 && rgb[2] > rgb[0] + 60; }

void Le16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void Le32(Bytes& b, unsigned v)
{
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}

// A 24-bit BMP (rows bottom first) and an uncompressed TGA (rows top first)
// of the red and blue halves; libvips writes neither format.
Bytes TwoHalvesBmp(int w, int h)
{
    Bytes b = {'B', 'M'};
    const unsigned row = (3u * w + 3) & ~3u;
    Le32(b, 54 + row * h);
    Le32(b, 0);
    Le32(b, 54);
    Le32(b, 40);
    Le32(b, w);
    Le32(b, h);
    Le16(b, 1);
    Le16(b, 24);
    for (int i = 0; i < 6; ++i)
        Le32(b, i == 1 ? row * h : i == 2 || i == 3 ? 2835 : 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            b.insert(b.end(), x < w / 2 ? std::initializer_list<unsigned char>{40, 40, 220}
                                        : std::initializer_list<unsigned char>{220, 60, 40});
        b.resize(b.size() + row - 3 * w, 0);
    }
    return b;
}

Bytes TwoHalvesTga(int w, int h)
{
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Le16(b, w);
    Le16(b, h);
    b.push_back(24);
    b.push_back(0x20); // top row first
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.insert(b.end(), x < w / 2 ? std::initializer_list<unsigned char>{40, 40, 220}
                                        : std::initializer_list<unsigned char>{220, 60, 40});
    return b;
}

TEST_F(CommandFormats, EveryInputFormatReadsWithItsColoursAlphaAndSize)
{
    struct Case {
        const char* name;
        VipsPictureRecipe recipe;
        bool alpha; // the output keeps an alpha
    };
    auto recipe = [](bool wide, bool alpha, bool grey, const char* options = "") {
        VipsPictureRecipe s;
        s.wide = wide;
        s.alpha = alpha;
        s.grey = grey;
        s.saveOptions = options;
        return s;
    };
    const Case cases[] = {
        {"in.jpg", recipe(false, false, false), false},
        {"in.png", recipe(false, false, false), false},
        {"in16.png", recipe(true, false, false), false},
        {"palette.png", recipe(false, false, false, "[palette]"), false},
        {"grey.png", recipe(false, false, true), false},
        {"grey16.png", recipe(true, false, true), false},
        {"greyalpha.png", recipe(false, true, true), true},
        {"rgba.png", recipe(false, true, false), true},
        {"rgba16.png", recipe(true, true, false), true},
        {"in.webp", recipe(false, false, false), false},
        {"alpha.webp", recipe(false, true, false), true},
        {"in.tif", recipe(false, false, false), false},
        {"in16.tif", recipe(true, true, false), true},
        {"in.gif", recipe(false, false, false), false},
        {"in.heic", recipe(false, false, false), false},
        {"in.avif", recipe(false, true, false), true},
        {"in.jxl", recipe(false, false, false), false},
        {"in.ppm", recipe(false, false, false), false},
        {"grey.pgm", recipe(false, false, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.name, c.recipe);
        const CommandRun run = Run({c.name, "-o", "out.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const VipsReadBack out = Read("out.png");
        ASSERT_TRUE(out.read) << out.why;
        EXPECT_EQ(out.width, c.recipe.width);
        EXPECT_EQ(out.height, c.recipe.height);
        EXPECT_EQ(out.bands, c.alpha ? 4 : 3);
        if (c.recipe.grey) {
            EXPECT_NEAR(out.left[0], out.left[2], 3);
            EXPECT_NEAR(out.right[0], out.right[2], 3);
        } else {
            EXPECT_TRUE(Reddish(out.left)) << out.left[0] << " " << out.left[2];
            EXPECT_TRUE(Bluish(out.right)) << out.right[0] << " " << out.right[2];
        }
        if (c.alpha) {
            EXPECT_NEAR(out.left[3], 255, 2);
            EXPECT_NEAR(out.right[3], 128, 2);
        }
    }
    // BMP and TGA, made byte by byte.
    Write("in.bmp", TwoHalvesBmp(120, 80));
    Write("in.tga", TwoHalvesTga(120, 80));
    for (const char* name : {"in.bmp", "in.tga"}) {
        SCOPED_TRACE(name);
        const CommandRun run = Run({name, "-o", "out.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const VipsReadBack out = Read("out.png");
        ASSERT_TRUE(out.read) << out.why;
        EXPECT_EQ(out.width, 120);
        EXPECT_EQ(out.height, 80);
        EXPECT_TRUE(Reddish(out.left));
        EXPECT_TRUE(Bluish(out.right));
    }
}

TEST_F(CommandFormats, EveryOutputFormatIsWhatItsNameSaysAndReadsBack)
{
    VipsPictureRecipe plain, withAlpha;
    withAlpha.alpha = true;
    Make("in.png", plain);
    Make("withalpha.png", withAlpha);
    const struct {
        const char* extension;
        const char* loader; // libvips' loader of the file (BMP and TGA: ImageMagick's)
        int bands;          // of the plain picture
        bool alpha;         // keeps the alpha of an input
        bool profile;       // tagged sRGB (JPEG XL by its own colour encoding, read back as a profile)
    } formats[] = {
        {"png", "pngload", 3, true, true},      {"jpg", "jpegload", 3, false, true},
        {"tif", "tiffload", 3, true, true},     {"webp", "webpload", 3, true, true},
        {"gif", "gifload", 3, true, false},     {"avif", "heifload", 3, true, true},
        {"heic", "heifload", 3, true, true},    {"jxl", "jxlload", 3, true, true},
        {"ppm", "ppmload", 3, false, false},    {"pgm", "ppmload", 1, false, false},
        {"bmp", "magickload", 3, false, false}, {"tga", "magickload", 3, false, false},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.extension);
        const std::string name = std::string("out.") + f.extension;
        CommandRun run = Run({"in.png", "-o", name});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const VipsReadBack out = Read(name);
        ASSERT_TRUE(out.read) << out.why;
        EXPECT_EQ(out.loader, f.loader);
        EXPECT_EQ(out.width, 120);
        EXPECT_EQ(out.height, 80);
        // GIF keeps a transparent index whether or not the picture has one.
        if (std::string(f.extension) != "gif") {
            EXPECT_EQ(out.bands, f.bands);
        }
        EXPECT_EQ(out.iccProfile, f.profile);
        if (f.bands == 3) {
            EXPECT_TRUE(Reddish(out.left));
            EXPECT_TRUE(Bluish(out.right));
        }
        // The command reads its own output back.
        run = Run({name, "-o", "back.png"});
        EXPECT_EQ(run.exitCode, 0) << run.err;

        const std::string alphaName = std::string("alpha.") + f.extension;
        run = Run({"withalpha.png", "-o", alphaName});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const VipsReadBack alpha = Read(alphaName);
        ASSERT_TRUE(alpha.read) << alpha.why;
        EXPECT_EQ(alpha.bands, f.alpha ? f.bands + 1 : f.bands);
    }

    // --format gives the same formats under the default names; a grey
    // format's name gets grey data, a colour one's colour.
    for (const char* format : {"pgm", "ppm", "avif"}) {
        SCOPED_TRACE(format);
        const CommandRun run = Run({"-d", "d", "--format", format, "in.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const VipsReadBack out = Read(std::string("d/in-quorvant.") + format);
        ASSERT_TRUE(out.read) << out.why;
        EXPECT_EQ(out.bands, std::string(format) == "pgm" ? 1 : 3);
    }
    EXPECT_EQ(QuorvantTest::ReadText(Path("d/in-quorvant.pgm")).substr(0, 2), "P5");
    EXPECT_EQ(QuorvantTest::ReadText(Path("d/in-quorvant.ppm")).substr(0, 2), "P6");
    const CommandRun clash = Run({"in.png", "-o", "x.pgm", "--format", "ppm"});
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_NE(clash.err.find("names a pgm file but --format asks for ppm"), std::string::npos) << clash.err;
}

TEST_F(CommandFormats, APhonePhotoComesOutUprightInSrgbWithItsMetadata)
{
    // Stored 300 x 200 on its side (orientation 6: turn a quarter clockwise
    // to show it), red on the stored left, which is the top once upright.
    VipsPictureRecipe phone;
    phone.width = 300;
    phone.height = 200;
    phone.orientation = 6;
    phone.icc = QuorvantTest::DisplayP3Profile();
    phone.make = "Quorvant Phone";
    phone.model = "QP-1";
    phone.xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/>"
        "</rdf:RDF></x:xmpmeta>";
    phone.saveOptions = "[Q=95]";
    Make("phone.jpg", phone);
    // The same photo in sRGB, stored upright (its left half is red), and its
    // P3 pixels with the profile lost.
    VipsPictureRecipe srgb;
    srgb.width = 300;
    srgb.height = 200;
    srgb.saveOptions = "[Q=95]";
    Make("srgb.jpg", srgb);
    VipsPictureRecipe untagged = phone;
    untagged.tagProfile = false;
    untagged.orientation = 0;
    Make("untagged.jpg", untagged);

    for (const char* out : {"phone.png", "phone.jpg.jpg", "phone.webp", "phone.tif", "phone.avif"}) {
        SCOPED_TRACE(out);
        // libvips writes no EXIF into TIFF files: their XMP and profile stay.
        const bool exif = std::string(out) != "phone.tif";
        const CommandRun run = Run({"phone.jpg", "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const VipsReadBack back = Read(out);
        ASSERT_TRUE(back.read) << back.why;
        EXPECT_EQ(back.width, 200);
        EXPECT_EQ(back.height, 300);
        EXPECT_TRUE(Reddish(back.top));
        EXPECT_TRUE(Bluish(back.bottom));
        EXPECT_EQ(back.orientation, 1); // the pixels are upright: no turn is asked of a viewer
        EXPECT_EQ(back.make, exif ? "Quorvant Phone" : "");
        EXPECT_EQ(back.model, exif ? "QP-1" : "");
        EXPECT_EQ(back.exifColourSpace, exif ? "1" : ""); // sRGB now, as the profile says
        EXPECT_TRUE(back.xmp);
        EXPECT_TRUE(back.iccProfile);
    }

    // Converted from P3, the colours are those of the sRGB photo; read as if
    // sRGB, the same stored pixels are visibly duller.
    ASSERT_EQ(Run({"srgb.jpg", "-o", "srgb.png"}).exitCode, 0);
    ASSERT_EQ(Run({"untagged.jpg", "-o", "untagged.png", "--no-auto-orient"}).exitCode, 0);
    const VipsReadBack fromP3 = Read("phone.png"), fromSrgb = Read("srgb.png"), lost = Read("untagged.png");
    ASSERT_TRUE(fromP3.read && fromSrgb.read && lost.read);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(fromP3.top[c], fromSrgb.left[c], 8) << c;
        EXPECT_NEAR(fromP3.bottom[c], fromSrgb.right[c], 8) << c;
    }
    EXPECT_GT(fromSrgb.left[0] - fromSrgb.left[2], lost.left[0] - lost.left[2] + 12);

    // --strip leaves the camera's metadata out and keeps the sRGB tag;
    // --no-auto-orient keeps the stored order.
    for (const char* out : {"stripped.jpg", "stripped.png", "stripped.webp"}) {
        SCOPED_TRACE(out);
        const CommandRun run = Run({"phone.jpg", "--strip", "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const VipsReadBack back = Read(out);
        ASSERT_TRUE(back.read) << back.why;
        EXPECT_EQ(back.make, "");
        EXPECT_EQ(back.model, "");
        EXPECT_FALSE(back.xmp);
        EXPECT_TRUE(back.iccProfile);
    }
    ASSERT_EQ(Run({"phone.jpg", "--no-auto-orient", "-o", "stored.png"}).exitCode, 0);
    const VipsReadBack stored = Read("stored.png");
    EXPECT_EQ(stored.width, 300);
    EXPECT_EQ(stored.height, 200);
    EXPECT_TRUE(Reddish(stored.left));
    EXPECT_EQ(stored.orientation, 1);
}

TEST_F(CommandFormats, SixteenBitsAndAlphaSurviveThePictureLayer)
{
    VipsPictureRecipe wide;
    wide.wide = true;
    wide.alpha = true;
    Make("wide.png", wide);
    Make("wide.tif", wide);
    for (const char* in : {"wide.png", "wide.tif"})
        for (const char* out : {"o16.png", "o16.tif"}) {
            SCOPED_TRACE(std::string(in) + " -> " + out);
            const CommandRun run = Run({in, "--depth", "16", "-o", out});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const VipsReadBack back = Read(out);
            ASSERT_TRUE(back.read) << back.why;
            EXPECT_TRUE(back.wide);
            EXPECT_EQ(back.bands, 4);
            EXPECT_NEAR(back.right[3], 128, 1);
        }
}

// Hostile and damaged files, each refused by the command and by the studio
// at start-up with one line naming the problem.
struct Hostile {
    const char* name;
    Bytes bytes;
    const char* says; // part of the line
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<Hostile> HostileFiles(const std::string& dir)
{
    std::vector<Hostile> files;
    // A GIF of 35 bytes whose screen and frame declare 65535 x 65535.
    Bytes gif = Text("GIF89a");
    Le16(gif, 65535);
    Le16(gif, 65535);
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ','});
    for (unsigned v : {0u, 0u, 65535u, 65535u})
        Le16(gif, v);
    gif.insert(gif.end(), {0, 2, 2, 'D', 1, 0, ';'});
    files.push_back({"screen.gif", gif, "declares 65535 x 65535 pixels, above the limit of 100000000"});

    // A real JPEG, then its frame header rewritten to 65500 x 65500 and the
    // file cut to 2 KB; cut at 30 % and closed with an end marker; and one
    // whose header says 6000 x 5000 for 64 x 48 pixels of data.
    VipsPictureRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    recipe.saveOptions = "[interlace]";
    std::string why;
    QuorvantTest::WriteVipsPicture(dir + "/progressive.jpg", recipe, why);
    recipe.width = 640;
    recipe.height = 480;
    recipe.saveOptions = "";
    QuorvantTest::WriteVipsPicture(dir + "/plain.jpg", recipe, why);
    const std::string progressive = QuorvantTest::ReadText(dir + "/progressive.jpg");
    const std::string plain = QuorvantTest::ReadText(dir + "/plain.jpg");
    auto resized = [](std::string jpeg, char marker, unsigned w, unsigned h) {
        const std::size_t at = jpeg.find(std::string("\xFF") + marker);
        if (at == std::string::npos)
            return jpeg;
        jpeg[at + 5] = static_cast<char>(h >> 8);
        jpeg[at + 6] = static_cast<char>(h & 0xFF);
        jpeg[at + 7] = static_cast<char>(w >> 8);
        jpeg[at + 8] = static_cast<char>(w & 0xFF);
        return jpeg;
    };
    files.push_back({"bomb.jpg", Text(resized(progressive, '\xC2', 65500, 65500).substr(0, 2048)),
                     "declares 65500 x 65500 pixels, above the limit of 100000000"});
    files.push_back(
        {"cut.jpg", Text(plain.substr(0, plain.size() * 3 / 10) + "\xFF\xD9"), "premature end of data segment"});
    std::string small = plain;
    files.push_back({"lying.jpg", Text(resized(small, '\xC0', 6000, 5000)), "premature end of data segment"});
    // A 10 x 1 PNG whose pixel stream inflates to 20 MB.
    {
        auto be32 = [](Bytes& b, std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                b.push_back(static_cast<unsigned char>(v >> shift));
        };
        auto chunk = [&](Bytes& png, const char* type, const Bytes& data) {
            be32(png, static_cast<std::uint32_t>(data.size()));
            const std::size_t start = png.size();
            png.insert(png.end(), type, type + 4);
            png.insert(png.end(), data.begin(), data.end());
            be32(png, static_cast<std::uint32_t>(crc32(0, &png[start], static_cast<uInt>(png.size() - start))));
        };
        const Bytes zeros(20u << 20, 0);
        uLongf packed = compressBound(static_cast<uLong>(zeros.size()));
        Bytes stream(packed);
        compress2(stream.data(), &packed, zeros.data(), static_cast<uLong>(zeros.size()), 9);
        stream.resize(packed);
        Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes header;
        be32(header, 10);
        be32(header, 1);
        header.insert(header.end(), {8, 2, 0, 0, 0});
        chunk(png, "IHDR", header);
        chunk(png, "IDAT", stream);
        chunk(png, "IEND", {});
        files.push_back({"inflating.png", png, "holds more compressed pixel data than its 10 x 1 pixels need"});
    }
    // Formats libvips leaves to loaders not meant for untrusted files.
    files.push_back({"tiny.hdr", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 65000 +X 65000\n\x02\x02\xFD\xE8"),
                     "is not a JPEG, PNG, WebP, TIFF, GIF, HEIC, AVIF, JPEG XL, BMP, TGA or PNM picture"});
    files.push_back({"drawing.svg",
                     Text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60000\" height=\"60000\"></svg>"),
                     "is not a JPEG, PNG, WebP, TIFF, GIF, HEIC, AVIF, JPEG XL, BMP, TGA or PNM picture"});
    // The regression input that once made DevIL's PNM reader free twice.
    const std::string ppm = QuorvantTest::ReadText(std::string(QUORVANT_SOURCE_DIR) +
                                                   "/tests/regressions/picture/ppm-truncated-double-free");
    files.push_back({"truncated.ppm", Text(ppm),
                     "is not a JPEG, PNG, WebP, TIFF, GIF, HEIC, AVIF, JPEG XL, BMP, TGA or PNM picture"});
    return files;
}

TEST_F(CommandFormats, HostileFilesFailWithOneLineInTheCommandAndTheStudio)
{
    for (const Hostile& h : HostileFiles(dir_)) {
        SCOPED_TRACE(h.name);
        Write(h.name, h.bytes);
        const CommandRun run = Run({h.name, "-o", "out.png"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind(std::string("quorvant: ") + h.name + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(h.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_FALSE(QuorvantTest::FileExists(Path("out.png")));

        // The studio refuses the photo at start-up and ends.
        const CommandRun studio = Shell(std::string("timeout 30 \"$Q\" studio ") + h.name + " --no-open --port 0");
        EXPECT_EQ(studio.exitCode, 1);
        EXPECT_EQ(studio.err.rfind(std::string("quorvant studio: start: ") + h.name + ": ", 0), 0u) << studio.err;
        EXPECT_NE(studio.err.find(h.says), std::string::npos) << studio.err;
        EXPECT_EQ(studio.err.find('\n'), studio.err.size() - 1) << studio.err;
    }
    // Every input that once broke the engine's reader gives a picture or one
    // line, through the new path too.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QUORVANT_SOURCE_DIR) + "/tests/regressions/picture")) {
        if (entry.path().filename() == "README.md")
            continue;
        SCOPED_TRACE(entry.path().string());
        const CommandRun run = Run({entry.path().string(), "-o", "regression.png"});
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode;
        if (run.exitCode == 1) {
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
    }
    // --lenient reads a damaged picture, and says so.
    const CommandRun lenient = Run({"cut.jpg", "--lenient", "-o", "out.png"});
    EXPECT_EQ(lenient.exitCode, 0) << lenient.err;
    EXPECT_NE(lenient.err.find("quorvant: cut.jpg: read despite damage (--lenient): "), std::string::npos)
        << lenient.err;
    EXPECT_TRUE(QuorvantTest::FileExists(Path("out.png")));
}

TEST_F(CommandFormats, WritersRefuseSizesTheirFormatCannotHold)
{
    // 70000 x 2: too wide for TGA's 16-bit header, WebP's 16383 and JPEG's
    // 65500; PNG and TIFF hold it.
    VipsPictureRecipe wide;
    wide.width = 70000;
    wide.height = 2;
    Make("wide.png", wide);
    const struct {
        const char* out;
        const char* says;
    } cases[] = {{"w.tga", "TGA holds at most 65535 pixels a side, not 70000 x 2"},
                 {"w.webp", "a webp file holds at most 16383 pixels a side, not 70000 x 2"},
                 {"w.jpg", "a jpg file holds at most 65500 pixels a side, not 70000 x 2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const CommandRun run = Run({"wide.png", "-o", c.out});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(QuorvantTest::FileExists(Path(c.out)));
    }
    const CommandRun tiff = Run({"wide.png", "-o", "w.tif"});
    EXPECT_EQ(tiff.exitCode, 0) << tiff.err;
    EXPECT_EQ(Read("w.tif").width, 70000);
}

// The picture layer's fuzz seeds (fuzz/seeds/hostpicture) are valid files of
// each format it reads, and each decodes whole; what the fuzzer once broke it
// with (tests/regressions/hostpicture, when there is any) is refused or read
// cleanly.
TEST(PictureLayerFuzzInputs, SeedsDecodeAndRegressionsEndCleanly)
{
    const std::string root = QUORVANT_SOURCE_DIR;
    int seeds = 0;
    for (const char* folder : {"/fuzz/seeds/hostpicture", "/tests/regressions/hostpicture"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(root + folder, error)) {
            if (!entry.is_regular_file() || entry.path().filename() == "README.md")
                continue;
            SCOPED_TRACE(entry.path().string());
            const std::string text = QuorvantTest::ReadText(entry.path().string());
            const std::vector<unsigned char> bytes(text.begin(), text.end());
            quorvant::Picture picture;
            quorvant::InputNotes notes;
            std::string why;
            const bool decoded = quorvant::DecodePicture(bytes, quorvant::InputSettings(), picture, notes, why);
            if (std::string(folder).find("seeds") != std::string::npos) {
                ++seeds;
                EXPECT_TRUE(decoded) << why;
                EXPECT_GT(picture.width, 0);
                EXPECT_EQ(picture.colour.size(), picture.RowBytes() * static_cast<std::size_t>(picture.height));
            } else if (!decoded) {
                EXPECT_FALSE(why.empty());
                EXPECT_EQ(why.find('\n'), std::string::npos) << why;
            }
        }
    }
    EXPECT_GT(seeds, 0) << "no seeds in fuzz/seeds/hostpicture";
}

// The C interface, loaded as hosts load it.
class PicturesLibrary : public CommandFormats {
protected:
    void SetUp() override
    {
        CommandFormats::SetUp();
        handle_ = ::dlopen(QUORVANT_PICTURES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        read_ = reinterpret_cast<decltype(read_)>(::dlsym(handle_, "qvpReadPicture"));
        write_ = reinterpret_cast<decltype(write_)>(::dlsym(handle_, "qvpWritePicture"));
        free_ = reinterpret_cast<decltype(free_)>(::dlsym(handle_, "qvpFreePicture"));
        ASSERT_TRUE(read_ && write_ && free_);
    }
    void TearDown() override
    {
        if (handle_)
            ::dlclose(handle_);
        CommandFormats::TearDown();
    }
    void* handle_ = nullptr;
    int (*read_)(const char*, int, QvpPicture*, char*, size_t) = nullptr;
    int (*write_)(const char*, const QvpPicture*, int, int, char*, size_t) = nullptr;
    void (*free_)(QvpPicture*) = nullptr;
};

TEST_F(PicturesLibrary, ReadsUprightSrgbPixelsAndWritesThemWithTheirMetadata)
{
    VipsPictureRecipe phone;
    phone.width = 300;
    phone.height = 200;
    phone.orientation = 6;
    phone.alpha = false;
    phone.make = "Quorvant Phone";
    Make("phone.jpg", phone);
    VipsPictureRecipe alpha;
    alpha.alpha = true;
    alpha.wide = true;
    Make("alpha16.png", alpha);

    char error[256];
    QvpPicture p{};
    ASSERT_EQ(read_(Path("phone.jpg").c_str(), 0, &p, error, sizeof error), 1) << error;
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.height, 300);
    EXPECT_EQ(p.depth, 8);
    EXPECT_EQ(p.channels, 3);
    EXPECT_EQ(p.stride, 600u);
    EXPECT_NE(p.metadata, nullptr);
    const auto* top = static_cast<const unsigned char*>(p.pixels) + p.stride * 10 + 3 * 100;
    EXPECT_GT(top[0], top[2] + 100); // red first
    ASSERT_EQ(write_(Path("kept.webp").c_str(), &p, 0, 0, error, sizeof error), 1) << error;
    ASSERT_EQ(write_(Path("stripped.webp").c_str(), &p, 0, QVP_STRIP, error, sizeof error), 1) << error;
    free_(&p);
    EXPECT_EQ(p.pixels, nullptr);
    EXPECT_EQ(Read("kept.webp").make, "Quorvant Phone");
    EXPECT_EQ(Read("stripped.webp").make, "");
    EXPECT_TRUE(Reddish(Read("kept.webp").top));

    ASSERT_EQ(read_(Path("phone.jpg").c_str(), int{QVP_KEEP_ORIENTATION} | int{QVP_BLUE_FIRST} | int{QVP_WITH_ALPHA},
                    &p, error, sizeof error),
              1)
        << error;
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.channels, 4);
    const auto* left = static_cast<const unsigned char*>(p.pixels) + p.stride * 100 + 4 * 10;
    EXPECT_GT(left[2], left[0] + 100); // blue first: red is the third sample
    EXPECT_EQ(left[3], 255);
    free_(&p);

    ASSERT_EQ(read_(Path("alpha16.png").c_str(), QVP_WITH_ALPHA, &p, error, sizeof error), 1) << error;
    EXPECT_EQ(p.depth, 16);
    EXPECT_EQ(p.fileAlpha, 1);
    ASSERT_EQ(write_(Path("back16.png").c_str(), &p, 0, 0, error, sizeof error), 1) << error;
    free_(&p);
    const VipsReadBack back = Read("back16.png");
    EXPECT_TRUE(back.wide);
    EXPECT_EQ(back.bands, 4);

    // Failures: one line, the picture left empty.
    EXPECT_EQ(read_(Path("missing.jpg").c_str(), 0, &p, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "cannot read '" + Path("missing.jpg") + "': No such file or directory");
    EXPECT_EQ(p.pixels, nullptr);
    Write("cut.jpg", Text(QuorvantTest::ReadText(Path("phone.jpg")).substr(0, 900)));
    EXPECT_EQ(read_(Path("cut.jpg").c_str(), 0, &p, error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("cannot read '" + Path("cut.jpg") + "': "), std::string::npos) << error;
    QvpPicture bad{};
    bad.width = 4;
    bad.height = 4;
    bad.depth = 8;
    bad.channels = 3;
    bad.stride = 6;
    unsigned char pixels[64] = {};
    bad.pixels = pixels;
    EXPECT_EQ(write_(Path("bad.png").c_str(), &bad, 0, 0, error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("is shorter than a row of 12 bytes"), std::string::npos) << error;
    bad.stride = 12;
    EXPECT_EQ(write_(Path("bad.xyz").c_str(), &bad, 0, 0, error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("unknown picture format"), std::string::npos) << error;
    EXPECT_FALSE(QuorvantTest::FileExists(Path("bad.png")));
}

// The samples of a picture the C pair read, as RawPicture holds them.
std::vector<std::uint16_t> SamplesOf(const QvpPicture& p)
{
    std::vector<std::uint16_t> out;
    const std::size_t row = static_cast<std::size_t>(p.width) * p.channels;
    for (int y = 0; y < p.height; ++y) {
        const auto* line = static_cast<const unsigned char*>(p.pixels) + p.stride * y;
        for (std::size_t i = 0; i < row; ++i)
            out.push_back(p.depth == 16 ? reinterpret_cast<const std::uint16_t*>(line)[i] : line[i]);
    }
    return out;
}

// How far apart two lists of samples are at most (-1 when their sizes differ).
long MostApart(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b)
{
    if (a.size() != b.size())
        return -1;
    long most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::labs(long{a[i]} - long{b[i]}));
    return most;
}

// The command's outputs are tagged sRGB; reading one back (as the command,
// the studio and the Python package do) gives exactly the samples stored,
// and the command makes the same picture of it as of the same samples with
// no profile at all.
TEST_F(PicturesLibrary, PicturesTheCommandWroteReadBackAsStored)
{
    QuorvantTest::WritePng(Path("photo.png"), QuorvantTest::ColourfulPicture(150, 100));
    const struct {
        const char* out;
        std::vector<std::string> options;
        int depth;
    } cases[] = {
        {"out.png", {}, 8},
        {"out16.png", {"--depth", "16"}, 16},
        {"out.tif", {}, 8},
        {"out16.tif", {"--depth", "16"}, 16},
        {"out.webp", {"-q", "100"}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = {"photo.png", "-o", c.out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CommandRun run = Run(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(Read(c.out).iccProfile);
        std::string why;
        const QuorvantTest::RawPicture stored = QuorvantTest::ReadStoredSamples(Path(c.out), why);
        ASSERT_GT(stored.width, 0) << why;
        ASSERT_EQ(stored.depth, c.depth);

        char error[256];
        QvpPicture p{};
        ASSERT_EQ(read_(Path(c.out).c_str(), QVP_BLUE_FIRST, &p, error, sizeof error), 1) << error;
        EXPECT_EQ(p.depth, c.depth);
        EXPECT_EQ(MostApart(SamplesOf(p), stored.samples), 0);
        // Written again by the C pair and read once more: still the same.
        const std::string again = std::string("again-") + c.out;
        ASSERT_EQ(write_(Path(again).c_str(), &p, 100, QVP_BLUE_FIRST, error, sizeof error), 1) << error;
        free_(&p);
        ASSERT_EQ(read_(Path(again).c_str(), QVP_BLUE_FIRST, &p, error, sizeof error), 1) << error;
        EXPECT_EQ(MostApart(SamplesOf(p), stored.samples), 0);
        free_(&p);

        QuorvantTest::WritePng(Path("untagged.png"), stored);
        run = Run({c.out, "-o", "from-tagged.png", "--depth", "16"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        run = Run({"untagged.png", "-o", "from-untagged.png", "--depth", "16"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const QuorvantTest::RawPicture tagged = QuorvantTest::ReadStoredSamples(Path("from-tagged.png"), why);
        const QuorvantTest::RawPicture untagged = QuorvantTest::ReadStoredSamples(Path("from-untagged.png"), why);
        ASSERT_GT(tagged.width, 0) << why;
        EXPECT_EQ(MostApart(tagged.samples, untagged.samples), 0);
    }
}

// An embedded sRGB profile, whoever made it, leaves the samples as stored;
// any other one, even close to sRGB, converts them.
TEST_F(PicturesLibrary, OnlyProfilesOtherThanSrgbConvertThePixels)
{
    // Every level of each channel, against ramps of the other two.
    QuorvantTest::RawPicture grid;
    grid.width = 256;
    grid.height = 24;
    grid.samples.resize(static_cast<std::size_t>(grid.width) * grid.height * 3);
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            grid.At(x, y, 0) = static_cast<std::uint16_t>((x * 7 + y * 11) % 256);
            grid.At(x, y, 1) = static_cast<std::uint16_t>((255 - x + y * 23) % 256);
            grid.At(x, y, 2) = static_cast<std::uint16_t>(x);
        }
    const struct {
        const char* name;
        std::vector<unsigned char> icc;
        bool converted;
    } cases[] = {
        {"Little CMS's sRGB", QuorvantTest::LittleCmsSrgbProfile(), false},
        {"libvips' sRGB", QuorvantTest::VipsSrgbProfile(), false},
        {"Display P3", QuorvantTest::DisplayP3Profile(), true},
        {"Adobe RGB", QuorvantTest::AdobeRgbProfile(), true},
        {"gamma 2.2 on sRGB's primaries", QuorvantTest::SrgbPrimariesGamma22Profile(), true},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.icc.empty()) << c.name;
        for (int depth : {8, 16}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(depth) + " bits");
            QuorvantTest::RawPicture picture = grid;
            picture.depth = depth;
            if (depth == 16)
                for (std::size_t i = 0; i < picture.samples.size(); ++i)
                    picture.samples[i] = static_cast<std::uint16_t>(picture.samples[i] * 257 + i % 200);
            QuorvantTest::WritePng(Path("tagged.png"), picture, c.icc);
            char error[256];
            QvpPicture p{};
            ASSERT_EQ(read_(Path("tagged.png").c_str(), QVP_BLUE_FIRST, &p, error, sizeof error), 1) << error;
            const long apart = MostApart(SamplesOf(p), picture.samples);
            free_(&p);
            if (c.converted)
                EXPECT_GE(apart, depth == 16 ? 3 * 257 : 3);
            else
                EXPECT_EQ(apart, 0);
        }
    }
}

// A JPEG cut short and closed with an end marker only makes libjpeg warn, in
// the rows after the cut; the read must refuse it every time, however many
// reads one process makes and from however many threads, while the whole
// file and a lenient read of the cut one are taken every time.
TEST_F(PicturesLibrary, AJpegCutShortIsRefusedOnEveryReadOfAProcess)
{
    std::vector<std::string> cut;
    for (int height : {40, 130}) {
        const std::string name = "photo" + std::to_string(height);
        QuorvantTest::WriteJpeg(Path(name + ".jpg"), QuorvantTest::ColourfulPicture(height * 3 / 2, height), 0);
        const std::string whole = QuorvantTest::ReadText(Path(name + ".jpg"));
        ASSERT_GT(whole.size(), 1000u);
        Write(name + "-cut.jpg", Text(whole.substr(0, whole.size() * 2 / 3) + "\xFF\xD9"));
        cut.push_back(name + "-cut.jpg");
    }
    // Each outcome: 1 taken, 0 refused with the line expected, -1 refused otherwise.
    auto readAll = [&](const std::string& name, int flags, int times) {
        std::vector<int> outcomes;
        for (int i = 0; i < times; ++i) {
            char error[512];
            QvpPicture p{};
            const int taken = read_(Path(name).c_str(), flags, &p, error, sizeof error);
            free_(&p);
            const std::string line = error;
            outcomes.push_back(taken ? 1
                               : line.rfind("cannot read '" + Path(name) + "': could not be decoded", 0) == 0 &&
                                       line.find('\n') == std::string::npos
                                   ? 0
                                   : -1);
        }
        return outcomes;
    };
    for (const std::string& name : cut) {
        SCOPED_TRACE(name);
        const std::string whole = name.substr(0, name.size() - 8) + ".jpg";
        EXPECT_EQ(readAll(name, 0, 40), std::vector<int>(40, 0));
        EXPECT_EQ(readAll(name, QVP_LENIENT, 5), std::vector<int>(5, 1));
        EXPECT_EQ(readAll(whole, 0, 5), std::vector<int>(5, 1));

        // Four threads at once, the cut file and the whole one in turns.
        std::vector<std::vector<int>> cutOutcomes(4), wholeOutcomes(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 10; ++i) {
                    cutOutcomes[t].push_back(readAll(name, 0, 1)[0]);
                    wholeOutcomes[t].push_back(readAll(whole, 0, 1)[0]);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(cutOutcomes[t], std::vector<int>(10, 0)) << "thread " << t;
            EXPECT_EQ(wholeOutcomes[t], std::vector<int>(10, 1)) << "thread " << t;
        }
    }
}

} // namespace
