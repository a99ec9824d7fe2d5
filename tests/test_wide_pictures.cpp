// Pictures of 16 bits a sample through the shared library, as a host hands
// them over: they reach Lab without passing through 8 bits, come back out in
// 16 bits through the stage callback, follow the same rules as 8-bit pictures
// (layouts, SwapRedBlue, the reload of a look) and malformed descriptions are
// refused with one line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "EngineHost.h"
#include "IoTestSupport.h"
#include "PictureFiles.h"

using QuorvantTest::HostRun;
using QuorvantTest::RunHost;
using QuorvantTest::ScratchDir;

namespace {

// A smooth colour ramp whose samples fall between the steps of 8 bits, kept in
// mid-tones where the conversion to Lab and back is exact to a few units.
struct WideRamp {
    int width = 41;
    int height = 19;
    std::vector<std::uint16_t> bgr;

    WideRamp() : bgr(static_cast<std::size_t>(width) * height * 3)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint16_t* p = &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
                p[0] = static_cast<std::uint16_t>(24000 + 613 * x + 7 * y);
                p[1] = static_cast<std::uint16_t>(30001 + 401 * y + 3 * x);
                p[2] = static_cast<std::uint16_t>(45003 - 297 * x + 11 * y);
            }
    }
};

// Samples of a layout, each row followed by pad samples of noise.
std::vector<std::uint16_t> Rows(const WideRamp& r, const std::string& layout, int pad)
{
    std::vector<std::uint16_t> out;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const std::uint16_t* p = &r.bgr[(static_cast<std::size_t>(y) * r.width + x) * 3];
            if (layout == "grey")
                out.push_back(p[1]);
            else if (layout == "bgr" || layout == "bgra")
                out.insert(out.end(), {p[0], p[1], p[2]});
            else
                out.insert(out.end(), {p[2], p[1], p[0]});
            if (layout == "bgra" || layout == "rgba")
                out.push_back(static_cast<std::uint16_t>(1000 * x));
        }
        for (int i = 0; i < pad; ++i)
            out.push_back(static_cast<std::uint16_t>(0xA5A5 ^ (i * 31 + y)));
    }
    return out;
}

int Channels(const std::string& layout) { return layout == "grey" ? 1 : layout.size() == 4 ? 4 : 3; }

std::vector<std::string> Load16(const ScratchDir& dir, const WideRamp& r, const std::string& layout, int pad)
{
    const std::vector<std::uint16_t> words = Rows(r, layout, pad);
    std::vector<unsigned char> bytes(words.size() * 2);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    const std::string path = dir.File(layout + "-" + std::to_string(pad) + ".raw16");
    QuorvantTest::WriteBytes(path, bytes);
    const int stride = 2 * (r.width * Channels(layout) + pad);
    return {"loadraw16", path, layout, std::to_string(r.width), std::to_string(r.height), std::to_string(stride)};
}

// The 8-bit picture nearest below the ramp (each sample's high byte).
std::vector<std::string> Load8(const ScratchDir& dir, const WideRamp& r)
{
    std::vector<unsigned char> bytes;
    for (std::uint16_t v : r.bgr)
        bytes.push_back(static_cast<unsigned char>(v >> 8));
    const std::string path = dir.File("narrow.raw");
    QuorvantTest::WriteBytes(path, bytes);
    return {"loadraw", path, "bgr", std::to_string(r.width), std::to_string(r.height), std::to_string(r.width * 3)};
}

struct Dump {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint16_t> samples;
};

Dump ReadDump(const std::string& path)
{
    const std::vector<unsigned char> bytes = QuorvantTest::ReadBytes(path);
    Dump d;
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t newline = text.find('\n');
    if (newline == std::string::npos)
        return d;
    std::istringstream(text.substr(0, newline)) >> d.width >> d.height >> d.channels;
    d.samples.resize((bytes.size() - newline - 1) / 2);
    std::memcpy(d.samples.data(), bytes.data() + newline + 1, d.samples.size() * 2);
    return d;
}

int MaxDifference(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b)
{
    if (a.size() != b.size())
        return 1 << 20;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return worst;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(WidePictures, SamplesReachLabAndComeBackWithoutPassingThroughEightBits)
{
    ScratchDir dir;
    const WideRamp ramp;
    struct Case {
        const char* layout;
        int pad;
    };
    for (const Case c : {Case{"bgr", 0}, Case{"rgb", 3}, Case{"bgra", 0}, Case{"rgba", 1}}) {
        SCOPED_TRACE(std::string(c.layout) + " pad " + std::to_string(c.pad));
        const std::string dump = dir.File(std::string(c.layout) + ".dump");
        const HostRun run = RunHost(Join(Load16(dir, ramp, c.layout, c.pad), {"dump16", "LoadProcess", "0", dump}));
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_TRUE(run.Contains("= qvtLoadImageFromMemory16 -> 1\n")) << run.out;
        EXPECT_TRUE(run.Contains("LoadProcess::Execute: Picture from memory loaded successfully (48 bpp, 41 x 19)\n"));
        EXPECT_TRUE(run.Contains("= qvtGetImage16ViaCallback -> 1\n"));
        const Dump lab = ReadDump(dump);
        EXPECT_EQ(lab.width, 41);
        EXPECT_EQ(lab.height, 19);
        ASSERT_EQ(lab.channels, 3);
        EXPECT_LE(MaxDifference(lab.samples, ramp.bgr), 4);
    }
    // The same ramp cut to 8 bits is off by far more: the test sees the difference.
    const std::string narrow = dir.File("narrow.dump");
    ASSERT_EQ(RunHost(Join(Load8(dir, ramp), {"dump16", "LoadProcess", "0", narrow})).exitCode, 0);
    EXPECT_GT(MaxDifference(ReadDump(narrow).samples, ramp.bgr), 100);

    // A grey picture gives three equal channels.
    const std::string grey = dir.File("grey.dump");
    ASSERT_EQ(RunHost(Join(Load16(dir, ramp, "grey", 2), {"dump16", "LoadProcess", "0", grey})).exitCode, 0);
    const Dump g = ReadDump(grey);
    ASSERT_EQ(g.samples.size(), ramp.bgr.size());
    for (std::size_t i = 0; i < g.samples.size(); i += 3) {
        EXPECT_LE(std::abs(g.samples[i] - g.samples[i + 1]), 2) << i;
        EXPECT_LE(std::abs(g.samples[i + 2] - ramp.bgr[i + 1]), 4) << i;
    }
}

TEST(WidePictures, SamplesOnTheEightBitGridGiveTheEightBitPicture)
{
    // v * 257 is v/255 of full scale: every stage and the final picture are
    // those of the 8-bit load, up to the last bit of a float.
    ScratchDir dir;
    const WideRamp ramp;
    WideRamp onGrid;
    for (std::uint16_t& v : onGrid.bgr)
        v = static_cast<std::uint16_t>((v >> 8) * 257);
    const std::vector<std::string> show = {"dump16", "CopyOutProcess", "0", "", "dump16", "DoGProcess", "0", ""};
    auto runWith = [&](const std::vector<std::string>& load, const std::string& tag) {
        std::vector<std::string> commands = Join(load, show);
        commands[load.size() + 3] = dir.File(tag + "-final.dump");
        commands[load.size() + 7] = dir.File(tag + "-edges.dump");
        const HostRun run = RunHost(commands);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        return std::make_pair(ReadDump(dir.File(tag + "-final.dump")), ReadDump(dir.File(tag + "-edges.dump")));
    };
    const auto wide = runWith(Load16(dir, onGrid, "bgr", 0), "wide");
    const auto narrow = runWith(Load8(dir, ramp), "narrow");
    ASSERT_EQ(wide.first.channels, 3);
    ASSERT_EQ(wide.second.channels, 1); // the edge lines: one lightness channel
    EXPECT_EQ(wide.second.width, 41);
    EXPECT_LE(MaxDifference(wide.first.samples, narrow.first.samples), 2);
    EXPECT_LE(MaxDifference(wide.second.samples, narrow.second.samples), 2);
}

TEST(WidePictures, SwapRedBlueAndTheReloadOfALookWorkAsForEightBits)
{
    ScratchDir dir;
    const WideRamp ramp;
    const std::string look = dir.File("look.xml");
    // SwapRedBlue off: the red-first picture read as if blue came first.
    const HostRun swapped = RunHost(Join(Join({"setb", "SwapRedBlue", "0"}, Load16(dir, ramp, "rgb", 0)),
                                         {"dump16", "LoadProcess", "0", dir.File("swapped.dump")}));
    ASSERT_EQ(swapped.exitCode, 0) << swapped.out;
    std::vector<std::uint16_t> redFirst = ramp.bgr;
    for (std::size_t i = 0; i < redFirst.size(); i += 3)
        std::swap(redFirst[i], redFirst[i + 2]);
    EXPECT_LE(MaxDifference(ReadDump(dir.File("swapped.dump")).samples, redFirst), 4);

    // A look applied afterwards reloads the 16-bit copy, not an earlier file.
    const std::vector<std::string> replay = {"setb", "BilatIterate", "1", "saveparams", look, "loadparams", look};
    const HostRun once = RunHost(
        Join(Join(Load16(dir, ramp, "bgr", 0), replay), {"dump16", "LoadProcess", "0", dir.File("reloaded.dump"),
                                                         "dump16", "CopyOutProcess", "0", dir.File("a.dump")}));
    ASSERT_EQ(once.exitCode, 0) << once.out;
    EXPECT_TRUE(once.Contains("= qvtLoadParameters -> 1\n"));
    EXPECT_LE(MaxDifference(ReadDump(dir.File("reloaded.dump")).samples, ramp.bgr), 4);
    const HostRun twice = RunHost(Join(Join(Join(Load8(dir, ramp), Load16(dir, ramp, "bgr", 0)), replay),
                                       {"dump16", "CopyOutProcess", "0", dir.File("b.dump")}));
    ASSERT_EQ(twice.exitCode, 0) << twice.out;
    const Dump a = ReadDump(dir.File("a.dump"));
    ASSERT_EQ(a.samples.size(), ramp.bgr.size());
    EXPECT_EQ(ReadDump(dir.File("b.dump")).samples, a.samples);
}

TEST(WidePictures, MalformedDescriptionsAndMissingImagesAreRefused)
{
    ScratchDir dir;
    const std::string raw = dir.File("tiny.raw16");
    QuorvantTest::WriteBytes(raw, std::vector<unsigned char>(256, 0x40));
    struct Case {
        std::vector<std::string> load;
        std::string reason;
    };
    const Case cases[] = {
        {{"loadraw16", raw, "bgr", "4", "4", "23"},
         "stride 23 is smaller than a row of 4 pixels of 6 bytes (24 bytes)"},
        {{"loadraw16", raw, "bgr", "4", "4", "25"}, "16-bit rows must start on even addresses (stride 25)"},
        {{"loadraw16", raw, "rgba", "0", "4", "32"},
         "a picture of 0 x 4 pixels has no pixels (width and height must be at least 1)"},
        {{"loadraw16", raw, "7", "4", "4", "32"},
         "unknown pixel layout 7 (use QVT_GREY, QVT_BGR, QVT_RGB, QVT_BGRA or QVT_RGBA)"},
    };
    std::vector<std::string> commands = {"loadraw16", raw, "grey", "4", "4", "8"};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        commands = Join(Join(commands, {"mark", "case" + std::to_string(i)}), cases[i].load);
    commands = Join(commands, {"mark", "end", "dump16", "NoSuchStage", "0", dir.File("x"), "dump16", "BilateralProcess",
                               "9", dir.File("y"), "dump16", "LoadProcess", "0", dir.File("kept.dump")});
    const HostRun run = RunHost(commands);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string to = i + 1 < std::size(cases) ? "case" + std::to_string(i + 1) : "end";
        EXPECT_EQ(run.Between("case" + std::to_string(i), to),
                  "qvtLoadImageFromMemory16: " + cases[i].reason + "\n= qvtLoadImageFromMemory16 -> 0\n");
    }
    const std::vector<std::string> r = run.Results();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[r.size() - 3], "qvtGetImage16ViaCallback -> 0");
    EXPECT_EQ(r[r.size() - 2], "qvtGetImage16ViaCallback -> 0");
    // The first, good picture stays: 4 x 4 grey of 0x4040.
    const Dump kept = ReadDump(dir.File("kept.dump"));
    EXPECT_EQ(kept.width, 4);
    ASSERT_EQ(kept.samples.size(), 48u);
    EXPECT_LE(std::abs(kept.samples[1] - 0x4040), 4);
}

TEST(WidePictures, SixteenBitFilesAreReadByTheEngineItself)
{
    // A 16-bit PNG read through qvtLoadImage: the file layer takes it to 8 bits.
    ScratchDir dir;
    const WideRamp ramp;
    QuorvantTest::RawPicture png;
    png.width = ramp.width;
    png.height = ramp.height;
    png.depth = 16;
    png.samples = ramp.bgr;
    const std::string path = dir.File("ramp16.png");
    QuorvantTest::WritePng(path, png);
    const HostRun run = RunHost({"load", path, "lasterror", "dump16", "LoadProcess", "0", dir.File("file.dump")});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.Contains("= qvtLoadImage -> 1\n")) << run.out;
    const int worst = MaxDifference(ReadDump(dir.File("file.dump")).samples, ramp.bgr);
    EXPECT_LE(worst, 2 * 257);
}
