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
        const char* format;   // ffprobe's format_name begins with this
        const char* codec;
        bool audio;
    };
    for (const Case& c : {Case{"out.mp4", "mov,mp4", "h264", true}, Case{"out.mkv", "matroska", "h264", true},
                          Case{"out.mov", "mov,mp4", "h264", true}, Case{"out.gif", "gif", "gif", false}}) {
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
        EXPECT_NEAR(out.duration, in.duration, 0.05);
        if (c.audio) {
            EXPECT_EQ(out.audioCodecs, in.audioCodecs);
            EXPECT_EQ(AudioPacketsHash(Path(c.output)), inputAudio);
        } else {
            EXPECT_TRUE(out.audioCodecs.empty());
        }
    }
    EXPECT_TRUE(HiddenFiles().empty());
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
    ASSERT_EQ(Picture({"--set", "QuantLevels=5", "--set", "DoGSigma=3", "--save-look", "bold.xml",
                       "-o", "look-made.png", SamplePhoto()})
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
        {"missing input", {"nothere.mp4", "out.mp4"}, 1,
         "quorvant video: nothere.mp4: cannot read the video: No such file or directory"},
        {"no video stream", {"tone.m4a", "out.mp4"}, 1, "quorvant video: tone.m4a: has no video stream"},
        {"damaged input", {"cut.mkv", "out.mp4"}, 1,
         "quorvant video: cut.mkv: cannot decode it: File ended prematurely; out.mp4 was not written"},
        {"unknown codec", {"pan.mp4", "out.mp4", "--codec", "nosuchcodec"}, 2,
         "quorvant video: unknown video codec 'nosuchcodec': ffmpeg has no encoder of that name (see ffmpeg "
         "-encoders)"},
        {"audio codec", {"pan.mp4", "out.mp4", "--codec", "aac"}, 2,
         "quorvant video: unknown video codec 'aac': ffmpeg's aac is not a video encoder"},
        {"crf without meaning", {"pan.mp4", "out.mp4", "--codec", "ffv1", "--crf", "20"}, 2,
         "quorvant video: --crf does not apply to codec ffv1 (it does to libx264, libx264rgb, libx265, libvpx-vp9, "
         "libaom-av1, libsvtav1)"},
        {"audio the container cannot hold", {"pan.mp4", "out.webm"}, 1,
         "quorvant video: pan.mp4: its aac audio cannot be copied into webm, which holds only opus or vorbis sound "
         "(use .mkv or .mp4)"},
        {"unknown parameter", {"pan.mp4", "out.mp4", "--set", "NoSuch=1"}, 2,
         "quorvant video: unknown parameter 'NoSuch' (see quorvant --list)"},
        {"bad value", {"pan.mp4", "out.mp4", "--set", "QuantLevels=many"}, 2,
         "quorvant video: bad value 'many' for QuantLevels (expected uint)"},
        {"value outside its range", {"pan.mp4", "out.mp4", "--set", "QuantLevels=50"}, 2,
         "quorvant video: QuantLevels=50 is outside the range of QuantLevels, 2 .. 20 (--force uses it anyway)"},
        {"output is the input", {"pan.mp4", "pan.mp4"}, 2,
         "quorvant video: output pan.mp4 is the input itself; refusing to overwrite it"},
        {"no ffmpeg", {"pan.mp4", "out.mp4"}, 1,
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
