// The quorvant command with the picture files photographers bring: turned
// JPEGs, colour profiles, alpha, 16 bits, pipes, other output formats, the
// quality, and outputs that must be kept. Every odd file is made here.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PictureFiles.h"
#include "ProcessRunner.h"
#include "ScratchDir.h"
#include "TestSupport.h"

using QuorvantTest::CommandRun;
using QuorvantTest::RawPicture;

namespace {

class CommandPictures : public ::testing::Test {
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
    // Runs a shell line in the scratch folder, with $Q the command.
    CommandRun Shell(const std::string& line)
    {
        return QuorvantTest::RunCommand({"/bin/sh", "-c", "Q='" + std::string(QUORVANT_COMMAND) + "'; " + line}, dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Bytes(const std::string& name) const { return QuorvantTest::ReadText(Path(name)); }
    long Size(const std::string& name) const
    {
        struct stat st;
        return ::stat(Path(name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }

    QuorvantTest::ScratchDir scratch_;

    std::string dir_;
};

// The mean of channel c over a rectangle.
double Mean(const RawPicture& p, int x0, int y0, int x1, int y1, int c)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += p.At(x, y, c);
    return sum / ((x1 - x0) * (y1 - y0));
}

// 600 x 400 with a red block at the stored top left, on grey.
RawPicture MarkedPicture()
{
    RawPicture p;
    p.width = 600;
    p.height = 400;
    p.samples.assign(600 * 400 * 3, 128);
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 200; ++x) {
            p.At(x, y, 0) = 30;
            p.At(x, y, 1) = 30;
            p.At(x, y, 2) = 230;
        }
    return p;
}

bool Reddish(const RawPicture& p, int x0, int y0, int x1, int y1)
{
    return Mean(p, x0, y0, x1, y1, 2) > Mean(p, x0, y0, x1, y1, 1) + 80;
}

} // namespace

TEST_F(CommandPictures, ExifOrientationTurnsThePictureUpright)
{
    const RawPicture marked = MarkedPicture();
    struct Case {
        int orientation;
        bool autoOrient;
        int width, height;
        int x0, y0, x1, y1; // where the red block must be in the output
    };
    const Case cases[] = {
        {6, true, 400, 600, 290, 20, 380, 180},  // turned clockwise: the block goes to the top right
        {8, true, 400, 600, 20, 420, 110, 580},  // counter-clockwise: bottom left
        {3, true, 600, 400, 420, 290, 580, 380}, // half a turn: bottom right
        {2, true, 600, 400, 420, 20, 580, 110},  // mirrored: top right
        {6, false, 600, 400, 20, 20, 180, 110},  // --no-auto-orient keeps the stored order
        {0, true, 600, 400, 20, 20, 180, 110},   // no EXIF block at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (c.autoOrient ? "" : " kept"));
        QuorvantTest::WriteJpeg(Path("turned.jpg"), marked, c.orientation);
        std::vector<std::string> args = {"turned.jpg", "-o", "upright.png"};
        if (!c.autoOrient)
            args.push_back("--no-auto-orient");
        const CommandRun run = Run(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const RawPicture out = QuorvantTest::ReadPng(Path("upright.png"));
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, c.height);
        EXPECT_TRUE(Reddish(out, c.x0, c.y0, c.x1, c.y1));
        EXPECT_FALSE(Reddish(out, c.width - c.x1, c.height - c.y1, c.width - c.x0, c.height - c.y0));
    }
}

TEST_F(CommandPictures, EmbeddedProfilesAreConvertedToSrgbAndOutputsAreTaggedSrgb)
{
    const RawPicture srgb = QuorvantTest::ColourfulPicture(240, 160);
    QuorvantTest::WritePng(Path("srgb.png"), srgb);
    ASSERT_EQ(Run({"srgb.png", "-o", "from-srgb.png"}).exitCode, 0);
    const RawPicture reference = QuorvantTest::ReadPng(Path("from-srgb.png"));
    const double wanted = QuorvantTest::MeanSaturation(reference);
    // PNG outputs carry the sRGB profile in an iCCP chunk.
    EXPECT_NE(Bytes("from-srgb.png").find("iCCP"), std::string::npos);

    struct Case {
        const char* name;
        std::vector<unsigned char> profile;
        bool jpeg;
    };
    const Case cases[] = {{"p3.png", QuorvantTest::DisplayP3Profile(), false},
                          {"p3.jpg", QuorvantTest::DisplayP3Profile(), true},
                          {"wide.png", QuorvantTest::WideGamutProfile(), false},
                          {"wide.jpg", QuorvantTest::WideGamutProfile(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.profile.size(), 100u);
        // The same colours stored in the wide profile: duller numbers, which
        // only the profile makes right.
        const RawPicture stored = QuorvantTest::ConvertFromSrgb(srgb, c.profile);
        const std::string tagged = std::string("tagged-") + c.name, bare = std::string("bare-") + c.name;
        if (c.jpeg) {
            QuorvantTest::WriteJpeg(Path(tagged), stored, 0, c.profile);
            QuorvantTest::WriteJpeg(Path(bare), stored, 0);
        } else {
            QuorvantTest::WritePng(Path(tagged), stored, c.profile);
            QuorvantTest::WritePng(Path(bare), stored);
        }
        ASSERT_EQ(Run({tagged, "-o", "tagged.png"}).exitCode, 0);
        ASSERT_EQ(Run({bare, "-o", "bare.png"}).exitCode, 0);
        const double converted = QuorvantTest::MeanSaturation(QuorvantTest::ReadPng(Path("tagged.png")));
        const double ignored = QuorvantTest::MeanSaturation(QuorvantTest::ReadPng(Path("bare.png")));
        EXPECT_NEAR(converted, wanted, 0.03 * wanted) << "ignored would give " << ignored;
        EXPECT_LT(ignored, wanted - 0.08 * wanted);
    }

    // The other colour outputs that hold an ICC profile carry it too (JPEG XL
    // names sRGB in its own colour encoding instead).
    for (const char* out : {"o.jpg", "o.tif", "o.webp", "o.avif"}) {
        ASSERT_EQ(Run({"srgb.png", "-o", out}).exitCode, 0) << out;
        const std::string bytes = Bytes(out);
        EXPECT_NE(bytes.find("mntrRGB XYZ "), std::string::npos) << out; // an ICC display profile's header
        EXPECT_NE(bytes.find(std::string("\0s\0R\0G\0B", 8)), std::string::npos) << out; // its description
    }
}

TEST_F(CommandPictures, AlphaIsKeptByTheFormatsThatHoldIt)
{
    RawPicture rgba = QuorvantTest::ColourfulPicture(120, 80);
    rgba.channels = 4;
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x) {
            for (int c = 0; c < 3; ++c)
                samples.push_back(rgba.samples[(static_cast<std::size_t>(y) * rgba.width + x) * 3 + c]);
            samples.push_back(static_cast<std::uint16_t>(x < 10 ? 0 : (x * 2 + y) % 256));
        }
    rgba.samples = samples;
    QuorvantTest::WritePng(Path("rgba.png"), rgba);

    ASSERT_EQ(Run({"rgba.png", "-o", "out.png"}).exitCode, 0);
    const RawPicture png = QuorvantTest::ReadPng(Path("out.png"));
    ASSERT_EQ(png.channels, 4);
    bool sameAlpha = true, colourChanged = false;
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x) {
            sameAlpha = sameAlpha && png.At(x, y, 3) == rgba.At(x, y, 3);
            colourChanged = colourChanged || png.At(x, y, 1) != rgba.At(x, y, 1);
        }
    EXPECT_TRUE(sameAlpha);
    EXPECT_TRUE(colourChanged); // the colour was abstracted

    ASSERT_EQ(Run({"rgba.png", "-o", "out.webp", "-q", "100"}).exitCode, 0);
    const RawPicture webp = QuorvantTest::ReadWebp(Path("out.webp"));
    ASSERT_EQ(webp.channels, 4);
    EXPECT_EQ(webp.At(3, 5, 3), 0);
    EXPECT_EQ(webp.At(60, 7, 3), rgba.At(60, 7, 3));

    ASSERT_EQ(Run({"rgba.png", "-o", "out.tif"}).exitCode, 0);
    EXPECT_NE(Bytes("out.tif").find(std::string("\x52\x01\x03\x00\x01\x00\x00\x00\x02\x00", 10)),
              std::string::npos); // ExtraSamples = 2, unassociated alpha

    // A JPEG has no alpha: the colour alone.
    ASSERT_EQ(Run({"rgba.png", "-o", "out.jpg"}).exitCode, 0);
    EXPECT_EQ(QuorvantTest::ReadJpeg(Path("out.jpg")).width, 120);
}

TEST_F(CommandPictures, SixteenBitPicturesKeepTheirDepthThroughTheCommand)
{
    RawPicture wide = QuorvantTest::ColourfulPicture(90, 60);
    wide.depth = 16;
    for (std::size_t i = 0; i < wide.samples.size(); ++i) // mid-tones, between the steps of 8 bits
        wide.samples[i] = static_cast<std::uint16_t>(20000 + wide.samples[i] * 150 + (i * 37) % 200);
    QuorvantTest::WritePng(Path("wide.png"), wide);

    // The loaded picture, written back at 16 bits: every sample within a few units.
    const CommandRun loaded = Run({"wide.png", "--stage", "LoadProcess:0", "--depth", "16", "-o", "lab.png"});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    const RawPicture back = QuorvantTest::ReadPng(Path("lab.png"));
    ASSERT_EQ(back.depth, 16);
    ASSERT_EQ(back.samples.size(), wide.samples.size());
    int worst = 0;
    for (std::size_t i = 0; i < back.samples.size(); ++i)
        worst = std::max(worst, std::abs(back.samples[i] - wide.samples[i]));
    EXPECT_LE(worst, 8);

    // The final picture at 16 and at 8 bits; TIFF holds 16 bits as well.
    ASSERT_EQ(Run({"wide.png", "--depth", "16", "-o", "final16.png"}).exitCode, 0);
    ASSERT_EQ(Run({"wide.png", "-o", "final8.png"}).exitCode, 0);
    const RawPicture f16 = QuorvantTest::ReadPng(Path("final16.png"));
    const RawPicture f8 = QuorvantTest::ReadPng(Path("final8.png"));
    EXPECT_EQ(f16.depth, 16);
    EXPECT_EQ(f8.depth, 8);
    ASSERT_EQ(f16.samples.size(), f8.samples.size());
    for (std::size_t i = 0; i < f8.samples.size(); i += 97)
        EXPECT_LE(std::abs(f16.samples[i] / 257 - f8.samples[i]), 1) << i;
    ASSERT_EQ(Run({"wide.png", "--depth", "16", "-o", "final16.tif"}).exitCode, 0);
    EXPECT_NE(Bytes("final16.tif").find(std::string("\x02\x01\x03\x00\x03\x00\x00\x00", 8)),
              std::string::npos); // BitsPerSample, three values

    const CommandRun jpeg = Run({"wide.png", "--depth", "16", "-o", "x.jpg"});
    EXPECT_EQ(jpeg.exitCode, 2);
    EXPECT_NE(jpeg.err.find("quorvant: --depth 16 needs a PNG or TIFF output, not jpg\n"), std::string::npos);
}

TEST_F(CommandPictures, StandardInputAndOutputMakeAPipe)
{
    QuorvantTest::WritePng(Path("in.png"), QuorvantTest::ColourfulPicture(100, 70));
    ASSERT_EQ(Run({"in.png", "-o", "file.png"}).exitCode, 0);
    const CommandRun piped = Shell("cat in.png | \"$Q\" - -o - > piped.png");
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(Bytes("piped.png"), Bytes("file.png"));

    // The format of standard output comes from --format; the engine's lines stay off it.
    ASSERT_EQ(Shell("\"$Q\" -v - -o - --format jpg < in.png > piped.jpg 2> lines.txt").exitCode, 0);
    EXPECT_EQ(Bytes("piped.jpg").substr(0, 2), "\xFF\xD8");
    EXPECT_NE(Bytes("lines.txt").find("LoadProcess::Execute:"), std::string::npos);

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-"}, {"-", "-", "-o", "x.png"}, {"--format", "pcx", "in.png"}}) {
        const CommandRun bad = Run(args);
        EXPECT_EQ(bad.exitCode, 2) << args[0];
        EXPECT_NE(bad.err.find("Try 'quorvant --help'"), std::string::npos);
    }
    const CommandRun junk = Shell("echo nothing | \"$Q\" - -o out.png");
    EXPECT_EQ(junk.exitCode, 1);
    EXPECT_EQ(junk.err,
              "quorvant: -: is not a JPEG, PNG, WebP, TIFF, GIF, HEIC, AVIF, JPEG XL, BMP, TGA or PNM picture\n");
}

TEST_F(CommandPictures, FormatQualityAndNoClobber)
{
    QuorvantTest::WritePng(Path("a.png"), QuorvantTest::ColourfulPicture(160, 100));
    QuorvantTest::WritePng(Path("b.png"), QuorvantTest::ColourfulPicture(100, 160));
    const struct {
        const char* format;
        std::string magic;
        std::size_t at;
    } formats[] = {{"jpg", "\xFF\xD8", 0}, {"webp", "WEBP", 8},   {"tif", "II*", 0},
                   {"bmp", "BM", 0},       {"png", "\x89PNG", 0}, {"jpeg", "\xFF\xD8", 0}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        const std::string folder = std::string("out-") + f.format;
        const CommandRun run = Run({"-d", folder, "--format", f.format, "a.png", "b.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string ext = std::string(f.format) == "jpeg" ? "jpg" : f.format;
        for (const char* name : {"a", "b"}) {
            const std::string file = folder + "/" + name + "-quorvant." + ext;
            EXPECT_EQ(Bytes(file).substr(f.at, f.magic.size()), f.magic) << file;
        }
    }
    EXPECT_EQ(Run({"a.png", "-o", "x.png", "--format", "jpg"}).exitCode, 2);

    // Quality: smaller files at lower quality, for JPEG and WebP.
    for (const char* ext : {"jpg", "webp"}) {
        const std::string low = std::string("low.") + ext, high = std::string("high.") + ext;
        ASSERT_EQ(Run({"a.png", "-q", "20", "-o", low}).exitCode, 0);
        ASSERT_EQ(Run({"a.png", "-q", "95", "-o", high}).exitCode, 0);
        EXPECT_LT(Size(low) * 3, Size(high) * 2) << ext;
    }
    for (const char* q : {"0", "101", "high"})
        EXPECT_EQ(Run({"a.png", "-q", q, "-o", "q.jpg"}).exitCode, 2) << q;

    // --no-clobber: an existing output is kept as it is, the others are written.
    ASSERT_EQ(::mkdir(Path("kept").c_str(), 0755), 0);
    std::ofstream(Path("kept/a-quorvant.png")) << "mine";
    const CommandRun kept = Run({"-n", "-d", "kept", "a.png", "b.png"});
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(Bytes("kept/a-quorvant.png"), "mine");
    EXPECT_EQ(Bytes("kept/b-quorvant.png").substr(0, 4), "\x89PNG");
    EXPECT_NE(kept.err.find("quorvant: kept/a-quorvant.png: exists, kept (--no-clobber)\n"), std::string::npos);
    EXPECT_NE(kept.err.find("quorvant: 1 of 2 pictures written, 1 kept, 0 failed\n"), std::string::npos);
    EXPECT_EQ(kept.out, "wrote kept/b-quorvant.png\n");
}

TEST_F(CommandPictures, ABatchGivesEachPictureWhatARunOfItsOwnGives)
{
    // Reading, the engine and writing overlap in a batch; the pictures and the
    // order of the lines are those of separate runs.
    std::vector<std::string> batch = {"--set", "QuantLevels=5", "-d", "batch"};
    for (int i = 0; i < 4; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        QuorvantTest::WritePng(Path(name), QuorvantTest::ColourfulPicture(80 + 30 * i, 90 - 10 * i));
        batch.push_back(name);
    }
    batch.insert(batch.begin() + 6, "missing.png");
    const CommandRun run = Run(batch);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "wrote batch/p0-quorvant.png\nwrote batch/p1-quorvant.png\nwrote batch/p2-quorvant.png\n"
                       "wrote batch/p3-quorvant.png\n");
    EXPECT_NE(run.err.find("[3/5] missing.png -> batch/missing-quorvant.png: failed"), std::string::npos) << run.err;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "p" + std::to_string(i);
        ASSERT_EQ(Run({"--set", "QuantLevels=5", name + ".png", "-o", name + ".single.png"}).exitCode, 0);
        EXPECT_EQ(Bytes("batch/" + name + "-quorvant.png"), Bytes(name + ".single.png")) << name;
    }
}
