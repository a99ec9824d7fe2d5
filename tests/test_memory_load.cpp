// Pictures loaded from memory through the shared library, as a host does it:
// each layout gives the very picture (stage images, callback, saved output)
// that the same pixels give when read from a PNG, the copy stays the source
// for the reload of a look, and every malformed description is refused with
// one line while the previous picture stays.
#include <cstdint>
#include <string>
#include <vector>

#include "EngineHost.h"
#include "IoTestSupport.h"
#include "io/ImageFile.h"

using QuorvantTest::HostRun;
using QuorvantTest::RunHost;
using QuorvantTest::ScratchDir;

namespace {

// An odd-sized picture with smooth regions and edges, so that every stage
// has something to do; alpha varies across it.
struct Pixels {
    int width = 37;
    int height = 23;
    std::vector<unsigned char> bgra;

    Pixels() : bgra(static_cast<std::size_t>(width) * height * 4)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
                const bool inside = (x - 18) * (x - 18) + (y - 11) * (y - 11) < 64;
                p[0] = static_cast<unsigned char>(inside ? 30 + 3 * y : 200 - 4 * x);
                p[1] = static_cast<unsigned char>(inside ? 180 : 40 + 5 * y);
                p[2] = static_cast<unsigned char>((x * 13 + y * 7) % 256);
                p[3] = static_cast<unsigned char>(255 - 6 * x);
            }
    }
    // Rows of the given layout, each followed by pad bytes of noise.
    std::vector<unsigned char> Rows(const std::string& layout, int pad) const
    {
        std::vector<unsigned char> out;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
                if (layout == "grey")
                    out.push_back(p[1]);
                else if (layout == "bgr" || layout == "bgra")
                    out.insert(out.end(), {p[0], p[1], p[2]});
                else
                    out.insert(out.end(), {p[2], p[1], p[0]});
                if (layout == "bgra" || layout == "rgba")
                    out.push_back(p[3]);
            }
            for (int i = 0; i < pad; ++i)
                out.push_back(static_cast<unsigned char>(0xA5 ^ (i * 31 + y)));
        }
        return out;
    }
};

int Channels(const std::string& layout) { return layout == "grey" ? 1 : layout.size() == 4 ? 4 : 3; }

// The same pixels as a PNG (1, 3 or 4 channels; written blue first by the engine's own file layer).
std::string WritePng(const ScratchDir& dir, const Pixels& px, const std::string& layout)
{
    QuorvantTest::StartDevIL();
    const int channels = Channels(layout);
    const std::string bgrLayout = channels == 1 ? "grey" : channels == 3 ? "bgr" : "bgra";
    const std::vector<unsigned char> rows = px.Rows(bgrLayout, 0);
    const std::string path = dir.File(layout + ".png");
    const Quorvant::FileResult r = Quorvant::SaveImageFile(path.c_str(), px.width, px.height, px.width * channels,
                                                           static_cast<std::uint8_t>(channels), rows.data());
    EXPECT_EQ(r, Quorvant::fr_ok) << path;
    return path;
}

// Writes the layout's rows (with pad bytes) and gives the host's loadraw arguments.
std::vector<std::string> RawLoad(const ScratchDir& dir, const Pixels& px, const std::string& layout, int pad)
{
    const std::string path = dir.File(layout + "-" + std::to_string(pad) + ".raw");
    QuorvantTest::WriteBytes(path, px.Rows(layout, pad));
    const int stride = px.width * Channels(layout) + pad;
    return {"loadraw", path, layout, std::to_string(px.width), std::to_string(px.height), std::to_string(stride)};
}

// The host's result lines that describe pictures, with the call that loaded them left out.
std::vector<std::string> PictureLines(const HostRun& run)
{
    std::vector<std::string> lines;
    for (const std::string& r : run.Results())
        if (r.rfind("callback ", 0) == 0 || r.rfind("fetched ", 0) == 0 || r.rfind("qvtGetImageSize", 0) == 0 ||
            r.rfind("qvtLoadParameters", 0) == 0)
            lines.push_back(r);
    return lines;
}

// Commands that show every stage's picture after a load, and dump the final one.
std::vector<std::string> ShowEverything(const std::string& dump)
{
    return {"size", "fetch", "LoadProcess", "0", "fetch", "BilateralProcess",
            "1",    "fetch", "DoGProcess",  "0", "fetch", "WarpSharpProcess",
            "0",    "dump",  dump};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(MemoryLoad, EveryLayoutGivesThePictureOfThePngWithTheSamePixels)
{
    ScratchDir dir;
    const Pixels px;
    struct Case {
        const char* layout;
        int pad;
        bool swapRedBlueOff;
    };
    const Case cases[] = {{"grey", 0, false}, {"bgr", 0, false},  {"rgb", 0, false},
                          {"bgra", 0, false}, {"rgba", 0, false}, {"bgr", 7, false},
                          {"rgba", 3, false}, {"grey", 1, false}, {"rgb", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " pad " + std::to_string(c.pad) + (c.swapRedBlueOff ? " swapped" : ""));
        const std::vector<std::string> before = c.swapRedBlueOff
                                                    ? std::vector<std::string>{"callback", "setb", "SwapRedBlue", "0"}
                                                    : std::vector<std::string>{"callback"};
        const std::string fromFile = dir.File("file.ppm");
        const std::string fromMemory = dir.File("memory.ppm");
        const HostRun file =
            RunHost(Join(Join(before, {"load", WritePng(dir, px, c.layout)}), ShowEverything(fromFile)));
        const HostRun memory =
            RunHost(Join(Join(before, RawLoad(dir, px, c.layout, c.pad)), ShowEverything(fromMemory)));
        ASSERT_EQ(file.exitCode, 0) << file.out;
        ASSERT_EQ(memory.exitCode, 0) << memory.out;
        EXPECT_TRUE(file.Contains("= qvtLoadImage -> 1\n"));
        EXPECT_TRUE(memory.Contains("= qvtLoadImageFromMemory -> 1\n")) << memory.out;
        EXPECT_TRUE(
            memory.Contains("LoadProcess::Execute: Picture from memory loaded successfully (24 bpp, 37 x 23)\n"));
        const std::vector<std::string> expected = PictureLines(file);
        ASSERT_EQ(expected.size(), 6u) << file.out; // size, the callback, four stage images
        EXPECT_EQ(expected[1], "qvtGetImageSize -> 1 37 23 12");
        EXPECT_EQ(PictureLines(memory), expected);
        const std::vector<unsigned char> dumped = QuorvantTest::ReadBytes(fromFile);
        EXPECT_GT(dumped.size(), 37u * 23u * 3u);
        EXPECT_EQ(QuorvantTest::ReadBytes(fromMemory), dumped);
    }
}

TEST(MemoryLoad, TheReloadOfALookReadsThePictureFromMemoryUntilTheNextLoad)
{
    ScratchDir dir;
    const Pixels px;
    const std::string look = dir.File("look.xml");
    const std::vector<std::string> iterateAndReplay = {
        "setb", "BilatIterate", "1",  "setf",       "BilatSigmaH", "2", "setb", "BilatIterate",
        "1",    "saveparams",   look, "loadparams", look};
    // Another picture was read from a file before; the reload must not go
    // back to it. Both runs load twice, so that the smoothing's pass order
    // draws the same random numbers in both.
    const std::string other = WritePng(dir, px, "grey");
    const std::string same = WritePng(dir, px, "bgr");
    const HostRun file = RunHost(
        Join(Join({"callback", "load", other, "load", same}, iterateAndReplay), ShowEverything(dir.File("a.ppm"))));
    const HostRun memory =
        RunHost(Join(Join(Join({"callback", "load", other}, RawLoad(dir, px, "bgr", 5)), iterateAndReplay),
                     ShowEverything(dir.File("b.ppm"))));
    ASSERT_EQ(file.exitCode, 0) << file.out;
    ASSERT_EQ(memory.exitCode, 0) << memory.out;
    EXPECT_TRUE(memory.Contains("= qvtLoadParameters -> 1\n")) << memory.out;
    EXPECT_EQ(memory.out.find("Could not load"), std::string::npos) << memory.out;
    EXPECT_EQ(PictureLines(memory), PictureLines(file));
    EXPECT_EQ(QuorvantTest::ReadBytes(dir.File("b.ppm")), QuorvantTest::ReadBytes(dir.File("a.ppm")));

    // A file load afterwards makes the file the source again.
    const HostRun back =
        RunHost(Join(Join({"callback"}, RawLoad(dir, px, "rgb", 0)),
                     Join(Join({"load", other}, iterateAndReplay), ShowEverything(dir.File("c.ppm")))));
    const HostRun grey = RunHost(
        Join(Join({"callback", "load", same, "load", other}, iterateAndReplay), ShowEverything(dir.File("d.ppm"))));
    EXPECT_EQ(PictureLines(back), PictureLines(grey));
    EXPECT_EQ(QuorvantTest::ReadBytes(dir.File("c.ppm")), QuorvantTest::ReadBytes(dir.File("d.ppm")));
}

TEST(MemoryLoad, MalformedPicturesAreRefusedWithOneLineAndThePreviousPictureStays)
{
    ScratchDir dir;
    const Pixels px;
    const std::string raw = dir.File("tiny.raw");
    QuorvantTest::WriteBytes(raw, std::vector<unsigned char>(64, 128));
    struct Case {
        std::vector<std::string> load;
        std::string reason;
    };
    const Case cases[] = {
        {{"loadnull", "bgr", "4", "4", "12"}, "no pixels given (null pointer)"},
        {{"loadraw", raw, "bgr", "0", "4", "12"},
         "a picture of 0 x 4 pixels has no pixels (width and height must be at least 1)"},
        {{"loadraw", raw, "rgb", "4", "-3", "12"},
         "a picture of 4 x -3 pixels has no pixels (width and height must be at least 1)"},
        {{"loadraw", raw, "bgr", "4", "4", "11"}, "stride 11 is smaller than a row of 4 pixels of 3 bytes (12 bytes)"},
        {{"loadraw", raw, "rgba", "4", "4", "-16"},
         "stride -16 is smaller than a row of 4 pixels of 4 bytes (16 bytes)"},
        {{"loadraw", raw, "99", "4", "4", "12"},
         "unknown pixel layout 99 (use QVT_GREY, QVT_BGR, QVT_RGB, QVT_BGRA or QVT_RGBA)"},
        {{"loadraw", raw, "0", "4", "4", "12"},
         "unknown pixel layout 0 (use QVT_GREY, QVT_BGR, QVT_RGB, QVT_BGRA or QVT_RGBA)"},
        {{"loadraw", raw, "grey", "1073741824", "2147483647", "1073741824"},
         "a picture of 1073741824 x 2147483647 pixels is too large for the engine (its size overflows)"},
        {{"loadraw", raw, "bgr", "178956971", "1", "2147483647"},
         "a picture of 178956971 x 1 pixels is too large for the engine (its size overflows)"},
    };
    std::vector<std::string> commands = Join({"callback"}, RawLoad(dir, px, "rgb", 1));
    commands = Join(commands, {"callbacks", "size", "fetch", "CopyOutProcess", "0", "fetch", "LoadProcess", "0"});
    for (std::size_t i = 0; i < std::size(cases); ++i)
        commands = Join(Join(commands, {"mark", "case" + std::to_string(i)}), cases[i].load);
    commands = Join(commands, {"mark", "end", "callbacks", "size", "fetch", "CopyOutProcess", "0", "fetch",
                               "LoadProcess", "0", "loaded"});
    const HostRun run = RunHost(commands);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string to = i + 1 < std::size(cases) ? "case" + std::to_string(i + 1) : "end";
        EXPECT_EQ(run.Between("case" + std::to_string(i), to),
                  "qvtLoadImageFromMemory: " + cases[i].reason + "\n= qvtLoadImageFromMemory -> 0\n");
    }
    // Nothing ran again: one callback in all, and the same pictures as before the refusals.
    const std::vector<std::string> r = run.Results();
    const auto at = [&](const std::string& prefix, int which) {
        int seen = 0;
        for (const std::string& line : r)
            if (line.rfind(prefix, 0) == 0 && seen++ == which)
                return line;
        return std::string("<none>");
    };
    EXPECT_EQ(at("callbacks", 0), "callbacks 1");
    EXPECT_EQ(at("callbacks", 1), "callbacks 1");
    EXPECT_EQ(at("qvtGetImageSize", 1), "qvtGetImageSize -> 1 37 23 12");
    EXPECT_EQ(at("fetched", 2), at("fetched", 0));
    EXPECT_EQ(at("fetched", 3), at("fetched", 1));
    EXPECT_TRUE(run.Contains("= qvtImageLoaded -> 1\n"));
}

TEST(MemoryLoad, PicturesAboveThePixelLimitAreRefusedAsFilesAre)
{
    ScratchDir dir;
    const Pixels px; // 37 x 23 = 851 pixels
    std::vector<std::string> commands = Join({"callback"}, RawLoad(dir, px, "bgr", 0));
    commands = Join(commands, {"limit", "850", "mark", "above"});
    commands = Join(commands, RawLoad(dir, px, "rgb", 3));
    commands = Join(commands, {"mark", "at", "limit", "851", "mark", "within"});
    commands = Join(commands, RawLoad(dir, px, "rgb", 3));
    commands = Join(commands, {"mark", "end", "callbacks", "limit", "0"});
    const HostRun run = RunHost(commands);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.Between("above", "at"), "qvtLoadImageFromMemory: a picture of 37 x 23 pixels is above the pixel "
                                          "limit of 850\n= qvtLoadImageFromMemory -> 0\n");
    EXPECT_NE(run.Between("within", "end").find("= qvtLoadImageFromMemory -> 1\n"), std::string::npos);
    EXPECT_TRUE(run.Contains("callbacks 2"));
}
