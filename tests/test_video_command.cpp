// `quorvant video` run as a user runs it, on clips made here with ffmpeg from
// the bundled photo: what the output keeps (size, rate, frames, duration,
// audio), that each frame is what `quorvant` makes of its still, that a still
// clip stays still, and that a failure or Ctrl-C never leaves a half-written
// or damaged output.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IoTestSupport.h"
#include "ProcessRunner.h"
#include "VideoTestSupport.h"

using namespace QuorvantTest;

namespace {

std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

void WriteString(const std::string& path, const std::string& text)
{
    WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// The processes whose parent is pid (every thread's children).
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string& task : FilesIn(tasks)) {
        std::istringstream in(ReadText(tasks + "/" + task + "/children"));
        for (pid_t child; in >> child;)
            children.push_back(child);
    }
    return children;
}

// Gone, or a zombie nobody has reaped yet.
bool Ended(pid_t pid)
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return stat.empty() || close == std::string::npos || stat.compare(close, 3, ") Z") == 0 ||
           stat.compare(close, 3, ") X") == 0;
}

std::size_t LineCount(const std::string& text)
{
    std::size_t n = 0;
    for (const char c : text)
        n += c == '\n';
    return n;
}

class VideoCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed (make deps installs it)";
        ASSERT_FALSE(dir.Path().empty());
    }
    CommandRun Video(std::vector<std::string> args)
    {
        args.insert(args.begin(), {QUORVANT_COMMAND, "video"});
        return RunCommand(args, dir.Path());
    }
    CommandRun Picture(std::vector<std::string> args)
    {
        args.insert(args.begin(), QUORVANT_COMMAND);
        return RunCommand(args, dir.Path());
    }
    std::string Path(const std::string& name) const { return dir.File(name); }
    // Files of the folder whose name starts with '.': temporaries left behind.
    std::set<std::string> HiddenFiles() const
    {
        std::set<std::string> names;
        for (const std::string& name : FilesIn(dir.Path()))
            if (name[0] == '.')
                names.insert(name);
        return names;
    }
    // The pan clip most tests use: 160 x 120, 3 s at 10 frames/s, with a tone.
    std::string PanClip()
    {
        const std::string path = Path("pan.mp4");
        if (!FileExists(path)) {
            EXPECT_TRUE(MakePanClip(path, 160, 120, 3, 10));
        }
        return path;
    }

    ScratchDir dir;
};

} // namespace

// Each container keeps the frames' size, rate, count and duration, and the
// audio packets as they were (gif holds no sound and says so).
TEST_F(VideoCommand, OutputKeepsSizeRateFramesDurationAndAudio)
{
    const std::string input = PanClip();
    const StreamFacts in = Probe(input);
    ASSERT_EQ(in.Video("nb_read_frames"), "30");
    ASSERT_EQ(in.audioCodecs, std::vector<std::string>{"aac"});
    const std::string inputAudio = AudioPacketsHash(input);

    struct Case {
        const char* output;
        const char* format; // ffprobe's format_name begins with this
        const char* codec;
        bool audio;
    };
    for (const Case& c : {Case{"out.mp4", "mov,mp4", "h264", true}, Case{"out.mkv", "matroska", "h264", true},
                          Case{"out.mov", "mov,mp4", "h264", true}, Case{"out.avi", "avi", "h264", true},
                          Case{"out.nut", "nut", "h264", true}, Case{"out.gif", "gif", "gif", false}}) {
        SCOPED_TRACE(c.output);
        const CommandRun run = Video({"pan.mp4", c.output});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.rfind(std::string("wrote ") + c.output + ": 30 frames of 160 x 120 at 10 frames/s", 0), 0u)
            << run.out;
        if (c.audio)
            EXPECT_EQ(run.err, "") << "no progress line when standard error is no terminal";
        else
            EXPECT_EQ(run.err, "quorvant video: note: gif holds no sound; the audio of pan.mp4 is left out\n");

        const StreamFacts out = Probe(Path(c.output));
        EXPECT_EQ(out.formatName.rfind(c.format, 0), 0u) << out.formatName;
        EXPECT_EQ(out.Video("codec_name"), c.codec);
        EXPECT_EQ(out.Video("width"), "160");
        EXPECT_EQ(out.Video("height"), "120");
        EXPECT_EQ(out.Video("r_frame_rate"), "10/1");
        EXPECT_EQ(out.Video("nb_read_frames"), "30");
        // AVI and NUT keep no edit list: the encoder's frame delay and the
        // sound's priming samples, which MP4 and Matroska hide, show there.
        const bool editList = c.format != std::string("avi") && c.format != std::string("nut");
        EXPECT_NEAR(out.duration, in.duration, editList ? 0.05 : 0.25);
        if (c.audio) {
            EXPECT_EQ(out.audioCodecs, in.audioCodecs);
            EXPECT_EQ(AudioPacketsHash(Path(c.output)), inputAudio);
        } else {
            EXPECT_TRUE(out.audioCodecs.empty());
        }
    }
    EXPECT_TRUE(HiddenFiles().empty());
}

// Shipped looks by name, as the picture command takes them, and the same
// range checks for --set values.
TEST_F(VideoCommand, ShippedLooksByNameAndValuesCheckedAgainstTheirRanges)
{
    const std::string input = PanClip();
    const CommandRun listed = Video({"--list-looks"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, Picture({"--list-looks"}).out);
    EXPECT_NE(listed.out.find("comic "), std::string::npos) << listed.out;

    const CommandRun run = Video({"pan.mp4", "comic.mkv", "--codec", "ffv1", "--look", "comic", "--frames", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Frame> frames = DecodeFrames(Path("comic.mkv"), 160, 120);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_TRUE(ExtractFrame(input, 2, Path("frame.png")));
    ASSERT_EQ(Picture({"--look", "comic", "-o", "still.png", "frame.png"}).exitCode, 0);
    EXPECT_TRUE(frames[2] == DecodeFrames(Path("still.png"), 160, 120).at(0));

    // Outside the range: refused, or let through with --force.
    const CommandRun refused = Video({"pan.mp4", "big.mp4", "--set", "QuantLevels=1000"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
              "quorvant video: QuantLevels=1000 is outside the range of QuantLevels, 2 .. 20 (--force uses it "
              "anyway)");
    EXPECT_FALSE(FileExists(Path("big.mp4")));
    const CommandRun forced = Video({"pan.mp4", "big.mp4", "--set", "QuantLevels=30", "--force", "--frames", "2"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;

    // A look file's values outside their ranges are used, with a warning.
    WriteString(Path("wide.xml"), "<?xml version=\"1.0\"?><ParameterList version=\"1.0\">\n"
                                  "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"40\" />\n"
                                  "</ParameterList>\n");
    const CommandRun warned = Video({"pan.mp4", "wide.mp4", "--look", "wide.xml", "--frames", "2"});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
    EXPECT_EQ(warned.err, "quorvant video: wide.xml: warning: QuantLevels = 40 is outside its range 2 .. 20; used "
                          "as it is\n");
}

// --start, --duration and --frames: the frames are those of the range (the
// first one is the input's frame at the start, not a key frame before it),
// and the audio spans the same time, within a frame.
TEST_F(VideoCommand, TimeRangeAndFrameCountCutVideoAndAudioAlike)
{
    PanClip();
    ASSERT_EQ(Video({"pan.mp4", "whole.mkv", "--codec", "ffv1"}).exitCode, 0);
    const std::vector<Frame> whole = DecodeFrames(Path("whole.mkv"), 160, 120);
    ASSERT_EQ(whole.size(), 30u);
    struct Case {
        std::vector<std::string> range;
        std::size_t first, frames; // the frames of the whole clip the output holds
    };
    const std::vector<Case> cases = {
        {{"--start", "1", "--duration", "1.2"}, 10, 12},
        {{"--frames", "7"}, 0, 7},
        {{"--start", "2.5"}, 25, 5},
        {{"--start", "0.4", "--frames", "4", "--duration", "2"}, 4, 4},
    };
    for (const Case& c : cases) {
        for (const char* output : {"part.mkv", "part.mp4"}) {
            SCOPED_TRACE(std::string(output) + " with " + c.range[0] + " " + c.range[1]);
            std::vector<std::string> args = {"pan.mp4", output, "--codec", "ffv1"};
            if (std::string(output) == "part.mp4")
                args = {"pan.mp4", output};
            args.insert(args.end(), c.range.begin(), c.range.end());
            const CommandRun run = Video(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out.rfind("wrote " + std::string(output) + ": " + std::to_string(c.frames) + " frames", 0),
                      0u)
                << run.out;
            const StreamFacts out = Probe(Path(output));
            EXPECT_EQ(out.Video("nb_read_frames"), std::to_string(c.frames));
            const double seconds = static_cast<double>(c.frames) / 10;
            EXPECT_NEAR(out.duration, seconds, 0.1);
            EXPECT_NEAR(AudioSeconds(Path(output)), seconds, 0.1);
            if (std::string(output) == "part.mkv") {
                const std::vector<Frame> part = DecodeFrames(Path(output), 160, 120);
                ASSERT_EQ(part.size(), c.frames);
                EXPECT_TRUE(part.front() == whole[c.first]);
                EXPECT_TRUE(part.back() == whole[c.first + c.frames - 1]);
            }
        }
    }
    const CommandRun late = Video({"pan.mp4", "late.mp4", "--start", "3"});
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_EQ(late.err, "quorvant video: pan.mp4: --start 3.0 s is at or past its end (3.0 s)\n");
    EXPECT_TRUE(HiddenFiles().empty());
}

// --resize scales the frames before the engine and --scale-look the look to
// the new size: each frame is what the picture command makes of its still
// with the same options.
TEST_F(VideoCommand, ResizeAndScaledLookAsForPictures)
{
    const std::string input = PanClip();
    const std::vector<std::string> options = {"--resize", "50%", "--look", "comic", "--scale-look=400"};
    std::vector<std::string> args = {"pan.mp4", "small.mkv", "--codec", "ffv1", "--frames", "5"};
    args.insert(args.end(), options.begin(), options.end());
    const CommandRun run = Video(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("wrote small.mkv: 5 frames of 80 x 60 at 10 frames/s", 0), 0u) << run.out;
    const std::vector<Frame> frames = DecodeFrames(Path("small.mkv"), 80, 60);
    ASSERT_EQ(frames.size(), 5u);
    ASSERT_TRUE(ExtractFrame(input, 4, Path("frame.png")));
    std::vector<std::string> still = options;
    still.insert(still.end(), {"-o", "still.png", "frame.png"});
    ASSERT_EQ(Picture(still).exitCode, 0);
    EXPECT_TRUE(frames[4] == DecodeFrames(Path("still.png"), 80, 60).at(0));
    // Without --scale-look the look's sizes in pixels stay, and differ.
    ASSERT_EQ(
        Video({"pan.mp4", "unscaled.mkv", "--codec", "ffv1", "--frames", "5", "--resize", "50%", "--look", "comic"})
            .exitCode,
        0);
    EXPECT_FALSE(DecodeFrames(Path("unscaled.mkv"), 80, 60).at(4) == frames[4]);

    ASSERT_EQ(Video({"pan.mp4", "edge.mp4", "--resize", "100"}).exitCode, 0);
    const StreamFacts out = Probe(Path("edge.mp4"));
    EXPECT_EQ(out.Video("width"), "100");
    EXPECT_EQ(out.Video("height"), "75");
}

// An input tagged with its colour keeps the tags, and the frames are
// converted with its matrix and range: the engine sees the colours a player
// shows (those of the still ffmpeg makes by the tags), and the output, read
// by its tags, shows the engine's colours.
TEST_F(VideoCommand, ColourTagsKeptAndFramesConvertedByThem)
{
    PanClip();
    struct Case {
        const char* name;
        const char* range;
        const char* matrix;
        const char* primaries;
        const char* transfer;
        const char* other; // another matrix and range, to read the output wrongly
    };
    for (const Case& c :
         {Case{"bt709", "tv", "bt709", "bt709", "bt709", "in_color_matrix=bt601:in_range=tv"},
          Case{"full range bt2020", "pc", "bt2020nc", "bt2020", "smpte2084", "in_color_matrix=bt709:in_range=tv"},
          Case{"bt601", "tv", "smpte170m", "smpte170m", "smpte170m", "in_color_matrix=bt709:in_range=tv"}}) {
        SCOPED_TRACE(c.name);
        const std::string swscaleMatrix = std::string(c.matrix) == "bt2020nc" ? "bt2020" : c.matrix;
        ASSERT_TRUE(
            Ffmpeg({"-i", Path("pan.mp4"), "-vf",
                    "scale=out_color_matrix=" + swscaleMatrix + ":out_range=" + c.range + ",format=yuv444p",
                    "-color_range", c.range, "-colorspace", c.matrix, "-color_primaries", c.primaries, "-color_trc",
                    c.transfer, "-c:v", "libx264", "-qp", "0", "-c:a", "copy", Path("tagged.mkv")}));
        const CommandRun lossless = Video({"tagged.mkv", "rgb.mkv", "--codec", "ffv1"});
        ASSERT_EQ(lossless.exitCode, 0) << lossless.err;
        const std::vector<Frame> engine = DecodeFrames(Path("rgb.mkv"), 160, 120);
        ASSERT_EQ(engine.size(), 30u);
        ASSERT_TRUE(ExtractFrame(Path("tagged.mkv"), 6, Path("frame.png")));
        ASSERT_EQ(Picture({"-o", "still.png", "frame.png"}).exitCode, 0);
        EXPECT_TRUE(engine[6] == DecodeFrames(Path("still.png"), 160, 120).at(0));

        const CommandRun run = Video({"tagged.mkv", "out.mp4"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const StreamFacts out = Probe(Path("out.mp4"));
        EXPECT_EQ(out.Video("color_range"), c.range);
        EXPECT_EQ(out.Video("color_space"), c.matrix);
        EXPECT_EQ(out.Video("color_primaries"), c.primaries);
        EXPECT_EQ(out.Video("color_transfer"), c.transfer);
        const std::vector<Frame> shown = DecodeFrames(Path("out.mp4"), 160, 120);
        ASSERT_EQ(shown.size(), 30u);
        // 4:2:0 loses some colour at the lines' edges; read with another
        // matrix or range the output is much further off.
        const double right = MeanDifference(shown[6], engine[6]);
        const double wrong =
            MeanDifference(DecodeFrames(Path("out.mp4"), 160, 120, "scale=" + std::string(c.other)).at(6), engine[6]);
        EXPECT_LT(right, 4.0);
        EXPECT_GT(wrong, 1.5 * right);
    }
}

// A 10-bit input stays 10-bit where the codec holds it, through the engine's
// 16-bit path: the lossless output has samples between the 8-bit steps.
TEST_F(VideoCommand, TenBitInputStaysTenBit)
{
    PanClip();
    ASSERT_TRUE(Ffmpeg(
        {"-i", Path("pan.mp4"), "-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-c:a", "copy", Path("deep.mkv")}));
    const CommandRun run = Video({"deep.mkv", "deep-out.mkv", "--frames", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Probe(Path("deep-out.mkv")).Video("pix_fmt"), "yuv420p10le");

    ASSERT_EQ(Video({"deep.mkv", "deep.nut", "--codec", "ffv1", "--frames", "3"}).exitCode, 0);
    const auto frames = DecodeDeepFrames(Path("deep.nut"), 160, 120);
    ASSERT_EQ(frames.size(), 3u);
    std::size_t between = 0;
    for (const std::uint16_t v : frames[0])
        between += v % 257 != 0;
    EXPECT_GT(between, frames[0].size() / 2) << "samples on 8-bit steps only";
    // Engines side by side take the 16-bit path alike.
    ASSERT_EQ(Video({"deep.mkv", "deep3.nut", "--codec", "ffv1", "--frames", "3", "--engines", "3"}).exitCode, 0);
    EXPECT_TRUE(DecodeDeepFrames(Path("deep3.nut"), 160, 120) == frames);
    // ... and still the engine's picture: the 8-bit output is its rounding.
    ASSERT_EQ(Video({"deep.mkv", "flat.nut", "--codec", "libx264rgb", "--crf", "0", "--frames", "3"}).exitCode, 0);
    const std::vector<Frame> flat = DecodeFrames(Path("flat.nut"), 160, 120);
    ASSERT_EQ(flat.size(), 3u);
    Frame rounded(frames[0].size());
    for (std::size_t k = 0; k < rounded.size(); ++k)
        rounded[k] = static_cast<std::uint8_t>((frames[0][k] + 128) / 257);
    // (The 8-bit run's frames come through ffmpeg's dithered reduction.)
    EXPECT_LT(MeanDifference(rounded, flat[0]), 3.0);
}

// '-' reads standard input and writes standard output: a shell pipeline from
// ffmpeg through the command into a file gives the frames and the sound of
// the run on files.
TEST_F(VideoCommand, PipesInAndOut)
{
    PanClip();
    ASSERT_EQ(Video({"pan.mp4", "file.mkv", "--codec", "ffv1", "--start", "0.5"}).exitCode, 0);
    const std::vector<Frame> expected = DecodeFrames(Path("file.mkv"), 160, 120);
    ASSERT_EQ(expected.size(), 25u);
    const std::string command = QUORVANT_COMMAND;
    struct Case {
        const char* name;
        std::string shell;
        const char* output;
        const char* format;
    };
    const std::vector<Case> cases = {
        {"mkv in, mkv out",
         "ffmpeg -v error -i pan.mp4 -c copy -f matroska - | " + command +
             " video - - --format mkv --codec ffv1 --start 0.5 > piped.mkv",
         "piped.mkv", "matroska"},
        {"mpegts in, nut out",
         "ffmpeg -v error -i pan.mp4 -c copy -f mpegts - | " + command +
             " video - - --format nut --codec ffv1 --start 0.5 > piped.nut",
         "piped.nut", "nut"},
        {"nut in, file out",
         "ffmpeg -v error -i pan.mp4 -c copy -f nut - | " + command +
             " video - piped-file.mkv --codec ffv1 --start 0.5",
         "piped-file.mkv", "matroska"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run = RunCommand({"/bin/sh", "-c", c.shell}, dir.Path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const StreamFacts out = Probe(Path(c.output));
        EXPECT_EQ(out.formatName.rfind(c.format, 0), 0u) << out.formatName;
        EXPECT_EQ(out.audioCodecs, std::vector<std::string>{"aac"});
        EXPECT_NEAR(AudioSeconds(Path(c.output)), 2.5, 0.1);
        const std::vector<Frame> frames = DecodeFrames(Path(c.output), 160, 120);
        ASSERT_EQ(frames.size(), expected.size());
        EXPECT_TRUE(frames == expected);
    }
    // A fragmented mp4 on standard output, read back from a pipe.
    const CommandRun mp4 = RunCommand({"/bin/sh", "-c",
                                       "cat pan.mp4 | " + command +
                                           " video - - --format mp4 | ffprobe -v error -count_frames "
                                           "-show_entries stream=codec_type,nb_read_frames -of csv=p=0 -"},
                                      dir.Path());
    EXPECT_EQ(mp4.exitCode, 0) << mp4.err;
    EXPECT_EQ(mp4.out, "video,30\naudio,142\n");
    EXPECT_EQ(mp4.err, "wrote standard output: 30 frames of 160 x 120 at 10 frames/s in " +
                           mp4.err.substr(mp4.err.find(" in ") + 4));
    EXPECT_TRUE(HiddenFiles().empty());
}

// A GIF's palette comes from a sample of abstracted frames, so frames map
// to it one by one; a still clip gives identical frames either way.
TEST_F(VideoCommand, GifFromASampledPalette)
{
    ASSERT_TRUE(MakeStillClip(Path("still.mkv"), 160, 120, 1, 10));
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--gif-fast"}}) {
        std::vector<std::string> args = {"still.mkv", "still.gif"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandRun run = Video(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Frame> frames = DecodeFrames(Path("still.gif"), 160, 120);
        ASSERT_EQ(frames.size(), 10u);
        EXPECT_EQ(MeanChange(frames), 0.0);
    }
    // The GIF shows the engine's frame closely (256 colours of it).
    ASSERT_EQ(Video({"still.mkv", "still-out.mkv", "--codec", "ffv1"}).exitCode, 0);
    const std::vector<Frame> engine = DecodeFrames(Path("still-out.mkv"), 160, 120);
    EXPECT_LT(MeanDifference(DecodeFrames(Path("still.gif"), 160, 120).at(0), engine.at(0)), 6.0);
    // --gif-fast encodes parts side by side and puts them together: every
    // frame in its place, each nearest to the engine's frame of that place.
    PanClip();
    ASSERT_EQ(Video({"pan.mp4", "pan.gif", "--gif-fast"}).exitCode, 0);
    ASSERT_EQ(Video({"pan.mp4", "pan.mkv", "--codec", "ffv1"}).exitCode, 0);
    const std::vector<Frame> gif = DecodeFrames(Path("pan.gif"), 160, 120);
    const std::vector<Frame> frames = DecodeFrames(Path("pan.mkv"), 160, 120);
    ASSERT_EQ(gif.size(), 30u);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_NEAR(Probe(Path("pan.gif")).duration, 3.0, 0.05);
    for (std::size_t i = 0; i < gif.size(); ++i) {
        std::size_t nearest = 0;
        for (std::size_t j = 1; j < frames.size(); ++j)
            if (MeanDifference(gif[i], frames[j]) < MeanDifference(gif[i], frames[nearest]))
                nearest = j;
        EXPECT_EQ(nearest, i);
    }
    const CommandRun wrong = Video({"still.mkv", "still.mp4", "--gif-fast"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.err.substr(0, wrong.err.find('\n')), "quorvant video: --gif-fast needs a .gif output");
    EXPECT_TRUE(HiddenFiles().empty());
}

// Frames side by side in several engines: the same frames, in the same
// order, as one engine gives, for a look that stays set, one replayed on
// every frame and a resized one; a still clip stays still.
TEST_F(VideoCommand, EnginesSideBySideGiveTheOneEngineOutput)
{
    PanClip();
    ASSERT_TRUE(MakeStillClip(Path("still.mkv"), 160, 120, 1, 10));
    const std::vector<std::vector<std::string>> looks = {
        {},
        {"--look", "comic"},
        {"--iterations", "2", "--set", "BilatSigmaV=6"},
        {"--resize", "75%", "--look", "watercolour", "--scale-look"},
    };
    for (const std::vector<std::string>& look : looks) {
        SCOPED_TRACE(look.empty() ? "default look" : look[0] + " " + look[1]);
        const int width = look.empty() || look[0] != "--resize" ? 160 : 120;
        const int height = width * 3 / 4;
        std::vector<std::vector<Frame>> outputs;
        for (const char* engines : {"1", "3", "5"}) {
            std::vector<std::string> args = {"pan.mp4", "out.mkv", "--codec", "ffv1", "--engines", engines};
            args.insert(args.end(), look.begin(), look.end());
            const CommandRun run = Video(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            outputs.push_back(DecodeFrames(Path("out.mkv"), width, height));
            ASSERT_EQ(outputs.back().size(), 30u);
        }
        EXPECT_TRUE(outputs[1] == outputs[0]);
        EXPECT_TRUE(outputs[2] == outputs[0]);
    }
    const CommandRun run = Video({"still.mkv", "still-out.mkv", "--codec", "ffv1", "--engines", "4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Frame> still = DecodeFrames(Path("still-out.mkv"), 160, 120);
    ASSERT_EQ(still.size(), 10u);
    EXPECT_EQ(MeanChange(still), 0.0);
}

// webm takes VP9 by default; a clip without audio, an odd size and --crf.
TEST_F(VideoCommand, WebmOfAnOddSizedSilentClip)
{
    ASSERT_TRUE(MakePanClip(Path("odd.mkv"), 161, 121, 1, 12, false));
    const CommandRun run = Video({"odd.mkv", "odd.webm", "--crf", "40"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const StreamFacts out = Probe(Path("odd.webm"));
    EXPECT_EQ(out.Video("codec_name"), "vp9");
    EXPECT_EQ(out.Video("width"), "161");
    EXPECT_EQ(out.Video("height"), "121");
    EXPECT_EQ(out.Video("r_frame_rate"), "12/1");
    EXPECT_EQ(out.Video("nb_read_frames"), "12");
    EXPECT_TRUE(out.audioCodecs.empty());
}

// A frame of the video is byte for byte what the picture command makes of
// that frame's still with the same look: the first frame and a later one
// (which a look leaking from frame to frame would spoil), without a look,
// with a look that has no iterations and with one that has.
TEST_F(VideoCommand, FramesEqualThePictureCommandOnTheirStills)
{
    const std::string input = PanClip();
    ASSERT_EQ(Picture({"--set", "QuantLevels=5", "--set", "DoGSigma=3", "--save-look", "bold.xml", "-o",
                       "look-made.png", SamplePhoto()})
                  .exitCode,
              0);
    struct Look {
        const char* name;
        std::vector<std::string> options;
    };
    const std::vector<Look> looks = {
        {"default", {}},
        {"look file and --set", {"--look", "bold.xml", "--set", "WarpSharpStrength=0.01"}},
        {"iterations", {"--look", "bold.xml", "--iterations", "2", "--set", "BilatSigmaV=6"}},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        std::vector<std::string> args = {"pan.mp4", "out.mkv", "--codec", "ffv1"};
        args.insert(args.end(), look.options.begin(), look.options.end());
        const CommandRun run = Video(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Frame> frames = DecodeFrames(Path("out.mkv"), 160, 120);
        ASSERT_EQ(frames.size(), 30u);
        for (const int index : {0, 23}) {
            SCOPED_TRACE("frame " + std::to_string(index));
            ASSERT_TRUE(ExtractFrame(input, index, Path("frame.png")));
            std::vector<std::string> still = look.options;
            still.insert(still.end(), {"-o", "still.png", "frame.png"});
            const CommandRun picture = Picture(still);
            ASSERT_EQ(picture.exitCode, 0) << picture.err;
            const std::vector<Frame> expected = DecodeFrames(Path("still.png"), 160, 120);
            ASSERT_EQ(expected.size(), 1u);
            EXPECT_TRUE(frames[static_cast<std::size_t>(index)] == expected[0]);
        }
        // The look really changed the picture: not every look gives the same frames.
        if (!look.options.empty()) {
            ASSERT_EQ(Video({"pan.mp4", "plain.mkv", "--codec", "ffv1"}).exitCode, 0);
            EXPECT_FALSE(DecodeFrames(Path("plain.mkv"), 160, 120)[0] == frames[0]);
        }
    }
}

// Flicker: the mean change between consecutive output frames over that of the
// input. A still clip gives identical frames (also with iterations, whose
// pass order must not vary from frame to frame); on the pan the output
// changes about as much as the input does.
TEST_F(VideoCommand, StillClipStaysStillAndThePanDoesNotFlicker)
{
    ASSERT_TRUE(MakeStillClip(Path("still.mkv"), 160, 120, 2, 10));
    const std::vector<Frame> stillIn = DecodeFrames(Path("still.mkv"), 160, 120);
    ASSERT_EQ(stillIn.size(), 20u);
    ASSERT_EQ(MeanChange(stillIn), 0.0);
    for (const std::vector<std::string>& look :
         {std::vector<std::string>{}, std::vector<std::string>{"--iterations", "3"}}) {
        std::vector<std::string> args = {"still.mkv", "still-out.mkv", "--codec", "ffv1"};
        args.insert(args.end(), look.begin(), look.end());
        const CommandRun run = Video(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Frame> out = DecodeFrames(Path("still-out.mkv"), 160, 120);
        ASSERT_EQ(out.size(), 20u);
        EXPECT_EQ(MeanChange(out), 0.0) << "with " << look.size() << " look options";
        EXPECT_FALSE(out[0] == stillIn[0]);
    }

    const std::string pan = PanClip();
    const CommandRun run = Video({"pan.mp4", "pan-out.mkv", "--codec", "ffv1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const double input = MeanChange(DecodeFrames(pan, 160, 120));
    const double output = MeanChange(DecodeFrames(Path("pan-out.mkv"), 160, 120));
    ASSERT_GT(input, 0.0);
    const double flicker = output / input;
    std::printf("flicker on the pan clip: %.3f (mean change between frames: output %.2f, input %.2f)\n", flicker,
                output, input);
    RecordProperty("flicker", std::to_string(flicker));
    EXPECT_GT(flicker, 0.5);
    EXPECT_LT(flicker, 1.5);
}

// Every error is one line naming the file and the reason, with the exit
// status of its kind; an existing output is left as it was and no temporary
// is left behind.
TEST_F(VideoCommand, ErrorsAreOneLineAndLeaveTheOutputAlone)
{
    PanClip();
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", Path("tone.m4a")}));
    // A Matroska file cut in half: the decoder meets its end in the middle.
    ASSERT_TRUE(Ffmpeg({"-i", Path("pan.mp4"), "-c", "copy", Path("whole.mkv")}));
    std::vector<unsigned char> whole = ReadBytes(Path("whole.mkv"));
    whole.resize(whole.size() / 2);
    WriteBytes(Path("cut.mkv"), whole);
    ASSERT_EQ(::mkdir(Path("empty-bin").c_str(), 0755), 0);

    struct Case {
        const char* name;
        std::vector<std::string> args; // after "video"; the output is always out.mp4 or out.webm
        int status;
        const char* message; // the first line of standard error
    };
    const std::vector<Case> cases = {
        {"missing input",
         {"nothere.mp4", "out.mp4"},
         1,
         "quorvant video: nothere.mp4: cannot read the video: No such file or directory"},
        {"no video stream", {"tone.m4a", "out.mp4"}, 1, "quorvant video: tone.m4a: has no video stream"},
        {"damaged input",
         {"cut.mkv", "out.mp4"},
         1,
         "quorvant video: cut.mkv: cannot decode it: File ended prematurely; out.mp4 was not written"},
        {"unknown codec",
         {"pan.mp4", "out.mp4", "--codec", "nosuchcodec"},
         2,
         "quorvant video: unknown video codec 'nosuchcodec': ffmpeg has no encoder of that name (see ffmpeg "
         "-encoders)"},
        {"audio codec",
         {"pan.mp4", "out.mp4", "--codec", "aac"},
         2,
         "quorvant video: unknown video codec 'aac': ffmpeg's aac is not a video encoder"},
        {"crf without meaning",
         {"pan.mp4", "out.mp4", "--codec", "ffv1", "--crf", "20"},
         2,
         "quorvant video: --crf does not apply to codec ffv1 (it does to libx264, libx264rgb, libx265, libvpx-vp9, "
         "libaom-av1, libsvtav1)"},
        {"audio the container cannot hold",
         {"pan.mp4", "out.webm"},
         1,
         "quorvant video: pan.mp4: its aac audio cannot be copied into webm, which holds only opus or vorbis sound "
         "(use .mkv or .mp4)"},
        {"unknown parameter",
         {"pan.mp4", "out.mp4", "--set", "NoSuch=1"},
         2,
         "quorvant video: unknown parameter 'NoSuch' (see quorvant --list)"},
        {"bad value",
         {"pan.mp4", "out.mp4", "--set", "QuantLevels=many"},
         2,
         "quorvant video: bad value 'many' for QuantLevels (expected uint)"},
        {"standard output without a format",
         {"pan.mp4", "-"},
         2,
         "quorvant video: standard output needs --format mkv, nut or mp4"},
        {"a format that cannot stream",
         {"pan.mp4", "-", "--format", "mov"},
         2,
         "quorvant video: --format mov cannot be written to standard output (use mkv, nut or mp4)"},
        {"unknown format",
         {"pan.mp4", "out.mp4", "--format", "flv"},
         2,
         "quorvant video: --format: unknown container 'flv' (use mp4, mkv, mov, avi, nut, webm or gif)"},
        {"unknown look",
         {"pan.mp4", "out.mp4", "--look", "nosuchlook"},
         2,
         "quorvant video: --look: no look named 'nosuchlook' (shipped looks: comic, edges, watercolour); give a look "
         "file as a path or with .xml"},
        {"bad start",
         {"pan.mp4", "out.mp4", "--start", "-1"},
         2,
         "quorvant video: --start needs a time in seconds, 0 or more, such as 12 or 1.5, got '-1'"},
        {"no frames",
         {"pan.mp4", "out.mp4", "--frames", "0"},
         2,
         "quorvant video: --frames needs a whole number of frames, 1 or more, got '0'"},
        {"no engines",
         {"pan.mp4", "out.mp4", "--engines", "0"},
         2,
         "quorvant video: --engines needs a number of engines from 1 to 64, got '0'"},
        {"value outside its range",
         {"pan.mp4", "out.mp4", "--set", "QuantLevels=50"},
         2,
         "quorvant video: QuantLevels=50 is outside the range of QuantLevels, 2 .. 20 (--force uses it anyway)"},
        {"output is the input",
         {"pan.mp4", "pan.mp4"},
         2,
         "quorvant video: output pan.mp4 is the input itself; refusing to overwrite it"},
        {"no ffmpeg",
         {"pan.mp4", "out.mp4"},
         1,
         "quorvant video: ffmpeg: not found on PATH; install the Debian package ffmpeg (apt-get install ffmpeg)"},
    };
    const std::vector<unsigned char> old = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("out.mp4"), old);
        WriteBytes(Path("out.webm"), old);
        const std::vector<unsigned char> input = ReadBytes(Path("pan.mp4"));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {QUORVANT_COMMAND, "video"});
        if (std::string(c.name) == "no ffmpeg")
            args.insert(args.begin(), {"/usr/bin/env", "PATH=" + Path("empty-bin")});
        const CommandRun run = RunCommand(args, dir.Path());
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message);
        EXPECT_EQ(LineCount(run.err), c.status == 2 ? 2u : 1u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadBytes(Path("out.mp4")), old);
        EXPECT_EQ(ReadBytes(Path("out.webm")), old);
        EXPECT_EQ(ReadBytes(Path("pan.mp4")), input);
        EXPECT_TRUE(HiddenFiles().empty());
    }
}

// Ctrl-C in the middle: exit status 130, one line, the old output untouched,
// the temporary gone.
TEST_F(VideoCommand, InterruptedRunLeavesTheOldOutput)
{
    ASSERT_TRUE(MakePanClip(Path("long.mp4"), 320, 240, 10, 25));
    const std::vector<unsigned char> old = {'o', 'l', 'd'};
    WriteBytes(Path("out.mp4"), old);

    char errPath[] = "/tmp/qvvideoerrXXXXXX";
    const int errFd = ::mkstemp(errPath);
    ASSERT_GE(errFd, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    std::string program = QUORVANT_COMMAND, video = "video", in = "long.mp4", out = "out.mp4";
    char* argv[] = {program.data(), video.data(), in.data(), out.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errFd);

    // Wait until the temporary exists and frames are being written into it.
    bool writing = false;
    for (int i = 0; i < 600 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        for (const std::string& name : HiddenFiles()) {
            struct stat st;
            writing = writing || (::stat(Path(name).c_str(), &st) == 0 && st.st_size > 0);
        }
    }
    EXPECT_TRUE(writing);
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string err = ReadText(errPath);
    ::unlink(errPath);

    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(err, "quorvant video: interrupted by Ctrl-C; out.mp4 was not written\n");
    EXPECT_EQ(ReadBytes(Path("out.mp4")), old);
    EXPECT_TRUE(HiddenFiles().empty());
}

// SIGKILL, which the command cannot catch: its ffmpeg children end with it,
// the temporary it leaves is removed by the next run on the same output, and
// a run on another output leaves it alone.
TEST_F(VideoCommand, KilledRunEndsItsChildrenAndItsTemporaryGoesWithTheNextRun)
{
    ASSERT_TRUE(MakePanClip(Path("long.mp4"), 320, 240, 10, 25));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    // Iterations replayed on every frame keep it busy long enough.
    std::string program = QUORVANT_COMMAND, video = "video", in = "long.mp4", out = "out.mp4",
                iterations = "--iterations", three = "3";
    char* argv[] = {program.data(), video.data(), in.data(), out.data(), iterations.data(), three.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    std::set<std::string> left;
    std::vector<pid_t> children;
    for (int i = 0; i < 600 && (left.empty() || children.size() < 2); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        left = HiddenFiles();
        children = ChildrenOf(pid);
    }
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(children.size(), 2u) << "the decoder and the encoder";
    // A run on the same output meanwhile leaves the live run's temporary be.
    PanClip();
    ASSERT_EQ(Video({"pan.mp4", "out.mp4", "--frames", "2"}).exitCode, 0);
    for (const std::string& name : left)
        EXPECT_TRUE(FileExists(Path(name))) << "a running command's temporary was removed";
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (const pid_t child : children) {
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = Ended(child);
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(ended) << "ffmpeg " << child << " runs on";
    }
    EXPECT_EQ(HiddenFiles(), left);
    // Killed with the command, not ended later by their pipes: an encoder
    // that saw its input end would have finished the file with its index.
    for (const std::string& name : left) {
        const CommandRun probe = RunCommand({"/usr/bin/env", "ffprobe", "-v", "error", Path(name)});
        EXPECT_NE(probe.exitCode, 0) << "the encoder ran on and finished " << name;
    }

    ASSERT_EQ(Video({"pan.mp4", "other.mp4"}).exitCode, 0);
    EXPECT_EQ(HiddenFiles(), left) << "another output's temporary is not this run's to remove";
    ASSERT_EQ(Video({"pan.mp4", "out.mp4"}).exitCode, 0);
    EXPECT_TRUE(HiddenFiles().empty());
}

// A disk too small for the video: the encoder's reason, the old file as it
// was, nothing else on the disk. Mounting needs root (CI runs as root).
TEST_F(VideoCommand, FullDiskLeavesTheOldOutput)
{
    PanClip();
    const std::string disk = Path("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs (" << std::strerror(errno) << "); needs root";
    const std::vector<unsigned char> old(4096, 'o');
    WriteBytes(disk + "/out.mkv", old);
    // Lossless frames: far more than the disk holds.
    const CommandRun run = Video({"pan.mp4", "disk/out.mkv", "--codec", "ffv1"});
    const std::set<std::string> files = FilesIn(disk);
    const std::vector<unsigned char> kept = ReadBytes(disk + "/out.mkv");
    ::umount(disk.c_str());

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LineCount(run.err), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("quorvant video: disk/out.mkv: cannot encode it: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(std::strerror(ENOSPC)), std::string::npos) << run.err;
    EXPECT_EQ(kept, old);
    EXPECT_EQ(files, std::set<std::string>{"out.mkv"});
}

// On a terminal the progress line shows frames, speed and time left, and is
// cleared before the final line.
TEST_F(VideoCommand, ProgressLineOnATerminal)
{
    PanClip();
    const std::string command = std::string(QUORVANT_COMMAND) + " video pan.mp4 out.mp4";
    const CommandRun run = RunCommand({"/usr/bin/script", "-qec", command, "/dev/null"}, dir.Path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\r\033[Kquorvant video: frame 1 of 30, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" frames/s, 0:0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\r\033[Kwrote out.mp4: 30 frames"), std::string::npos) << run.out;
}
