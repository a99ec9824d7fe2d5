#include "Video.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "EngineApi.h"
#include "LookCheck.h"
#include "Outputs.h"
#include "ParameterValues.h"
#include "ValueCheck.h"
#include "VideoChild.h"
#include "VideoEncoding.h"
#include "VideoEngine.h"
#include "VideoOptions.h"
#include "VideoOutput.h"
#include "VideoPipeline.h"
#include "VideoProbe.h"
#include "ShippedLooks.h"
#include "ValueCheck.h"
#include "VideoGif.h"
#include "VideoStdin.h"

namespace quorvant {

namespace {

void Fail(const std::string& what, const std::string& why)
{
    std::fprintf(stderr, "quorvant video: %s: %s\n", what.c_str(), why.c_str());
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "quorvant video: %s\nTry 'quorvant video --help' for more information.\n", message.c_str());
    return 2;
}

std::string WhyNotReadable(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (::access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return "";
}

// The engine prints its diagnostics on descriptor 1: they go to /dev/null
// unless asked for (to standard error when standard output carries the
// video), and the command's own lines to a copy of the old one, whose
// descriptor comes back in saved.
std::FILE* SilenceEngine(bool verbose, bool videoOnStandardOutput, int& saved)
{
    saved = 1;
    if (verbose && !videoOnStandardOutput)
        return stdout;
    std::fflush(stdout);
    saved = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int sink = verbose ? ::fcntl(2, F_DUPFD_CLOEXEC, 3) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || sink < 0)
        return stdout;
    ::dup2(sink, 1);
    ::close(sink);
    if (videoOnStandardOutput)
        return stderr;
    std::FILE* own = ::fdopen(::fcntl(saved, F_DUPFD_CLOEXEC, 3), "w");
    return own ? own : stdout;
}

// Engines side by side by default: each engine's wave has the shared
// workers to itself only part of the time, so a few engines at once keep the
// cores busier than one; beyond that they only take memory.
unsigned DefaultEngines()
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(cores / 4, 1u, 4u);
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

std::string Rate(double fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", std::round(fps * 1000) / 1000);
    return text;
}

// Signals stop the run through the pipeline: one thread takes them all,
// the rest of the process (the engine's workers too) has them blocked.
class SignalWatcher {
public:
    explicit SignalWatcher(VideoPipeline& pipeline)
    {
        sigemptyset(&set_);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
            sigaddset(&set_, s);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        ::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this, &pipeline] {
            for (;;) {
                int signal = 0;
                if (sigwait(&set_, &signal) != 0 || done_.load())
                    return;
                if (signal != SIGUSR1)
                    pipeline.Interrupt(signal);
            }
        });
    }
    ~SignalWatcher()
    {
        done_ = true;
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

private:
    sigset_t set_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

int Interrupted(int signal, const std::string& output)
{
    std::fprintf(stderr, "quorvant video: interrupted by %s; %s was not written\n",
                 signal == SIGINT ? "Ctrl-C" : strsignal(signal), output.c_str());
    return 128 + signal;
}

} // namespace

int RunVideo(int argc, char** argv)
{
    VideoOptions o;
    std::string error;
    if (!ParseVideoOptions(argc, argv, o, error))
        return UsageError(error);
    if (o.help) {
        std::fputs(VideoUsageText(), stdout);
        return 0;
    }
    if (o.listLooks) {
        const std::string dir = ShippedLooksDir();
        for (const std::string& name : ShippedLookNames())
            std::printf("%-16s %s/%s.xml\n", name.c_str(), dir.c_str(), name.c_str());
        return 0;
    }
    const bool fromPipe = o.input == "-";
    const bool toPipe = o.output == "-";
    Container container;
    if (!o.format.empty()) {
        if (!ContainerNamed(o.format, container))
            return UsageError("--format: unknown container '" + o.format +
                              "' (use mp4, mkv, mov, avi, nut, webm or gif)");
        if (toPipe && !container.streams)
            return UsageError("--format " + o.format + " cannot be written to standard output (use mkv, nut or mp4)");
    } else if (toPipe) {
        return UsageError("standard output needs --format mkv, nut or mp4");
    } else if (!ContainerFor(o.output, container)) {
        return UsageError(o.output + ": unsupported video container (use .mp4, .mkv, .mov, .avi, .nut, .webm or .gif)");
    }
    if (container.muxer != "gif" && o.gifFast)
        return UsageError("--gif-fast needs a .gif output");
    if (!fromPipe) {
        if (const std::string why = WhyNotReadable(o.input); !why.empty()) {
            Fail(o.input, "cannot read the video: " + why);
            return 1;
        }
    }
    if (!o.look.empty()) {
        std::string path;
        if (!ResolveLook(o.look, path, error))
            return UsageError("--look: " + error);
        o.look = path;
        if (const std::string why = WhyNotReadable(o.look); !why.empty()) {
            Fail(o.look, "cannot read the look file: " + why);
            return 1;
        }
    }
    if (!fromPipe && !toPipe && SameFile(o.input, o.output))
        return UsageError("output " + o.output + " is the input itself; refusing to overwrite it");

    const std::string ffmpeg = FindOnPath("ffmpeg");
    const std::string ffprobe = FindOnPath("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty()) {
        Fail(ffmpeg.empty() ? "ffmpeg" : "ffprobe",
             "not found on PATH; install the Debian package ffmpeg (apt-get install ffmpeg)");
        return 1;
    }
    const std::string codec = o.codec.empty() ? container.defaultCodec : o.codec;
    if (!o.codec.empty() && !HasVideoEncoder(ffmpeg, codec, error))
        return UsageError(error);

    // Every check of the command line before the engine or a child starts.
    int realOutput = 1;
    std::FILE* console = SilenceEngine(o.verbose, toPipe, realOutput);
    EngineApi api;
    if (!api.Load(error)) {
        Fail("libQuorvantEngine.so", error);
        return 1;
    }
    if (!o.look.empty() && !CheckLook(api, o.look, "quorvant video"))
        return 1;
    FrameLook look;
    look.lookFile = o.look;
    look.iterations = o.iterations;
    look.scaleLook = o.scaleLook;
    look.scaleReference = o.scaleReference;
    look.warnOutsideRanges = !o.force;
    for (const auto& [name, value] : o.sets) {
        std::string normalised, why;
        if (!CheckParameterValue(api, name, value, o.force, "quorvant --list", "(--force uses it anyway)", normalised,
                                 why))
            return UsageError(why);
        look.sets.emplace_back(name, normalised);
    }

    VideoPipeline pipeline(o.engines ? o.engines : DefaultEngines());
    SignalWatcher watcher(pipeline);

    // A pipe is read once: its head is kept for ffprobe (and a GIF's
    // palette), then handed to the decoder before the rest.
    StdinStream stdinStream;
    if (fromPipe && !stdinStream.ReadHead(error)) {
        Fail("standard input", error);
        return 1;
    }
    const std::string inputName = fromPipe ? "standard input" : o.input;
    VideoInfo info;
    if (!ProbeVideo(ffprobe, o.input, info, error, fromPipe ? &stdinStream.Head() : nullptr)) {
        Fail(inputName, error);
        return 1;
    }
    if (info.duration > 0 && o.start >= info.duration) {
        Fail(inputName, "--start " + Seconds(o.start) + " is at or past its end (" + Seconds(info.duration) + ")");
        return 1;
    }
    TimeRange range;
    range.start = o.start;
    range.duration = o.duration;
    range.frames = o.frames;

    FrameShape shape;
    shape.width = info.width;
    shape.height = info.height;
    shape.resize = o.resize;
    shape.outWidth = info.width;
    shape.outHeight = info.height;
    if (o.resize.set)
        ResizedSize(o.resize, info.width, info.height, shape.outWidth, shape.outHeight);
    shape.wide = HighDepth(info) && CodecHoldsWideSamples(codec);

    EncoderSetup encoding;
    encoding.width = shape.outWidth;
    encoding.height = shape.outHeight;
    encoding.wide = shape.wide;
    encoding.gifFast = o.gifFast;
    if (!CodecArguments(codec, o.crf, shape.outWidth, shape.outHeight, shape.wide, encoding.codecArgs, error))
        return UsageError(error);
    if (const std::string why = AudioProblem(container, info); !why.empty()) {
        Fail(inputName, why);
        return 1;
    }
    if (!container.holdsAudio && !info.audioCodecs.empty())
        std::fprintf(stderr, "quorvant video: note: %s holds no sound; the audio of %s is left out\n",
                     container.extension.c_str(), inputName.c_str());

    PendingFile pending;
    if (!toPipe && !pending.Create(o.output, error)) {
        Fail(o.output, "cannot create a temporary file beside it: " + error);
        return 1;
    }
    const std::string outputName = toPipe ? "standard output" : o.output;

    std::vector<std::unique_ptr<VideoEngine>> engines;
    for (unsigned k = 0; k < pipeline.Engines(); ++k) {
        engines.push_back(std::make_unique<VideoEngine>(api));
        if (!engines.back()->Create(error)) {
            Fail("libQuorvantEngine.so", error);
            return 1;
        }
    }
    LookPlan plan;
    GifPalette palette;
    if (container.muxer == "gif" && codec == "gif") {
        if (!palette.Make(api, ffmpeg, o.input, info, range, fromPipe ? &stdinStream.Head() : nullptr, look, shape,
                          pipeline.Engines(), error)) {
            Fail(inputName, "cannot make the GIF's palette: " + error);
            return 1;
        }
        encoding.palette = palette.Path();
    }

    Ends ends;
    ends.input = o.input;
    ends.output = toPipe ? "-" : pending.Path();
    ends.audioPipe = fromPipe && container.holdsAudio && !info.audioCodecs.empty();
    PipelineSetup setup;
    setup.decoder = DecoderArguments(ffmpeg, ends, info, range, shape.wide);
    // A fast GIF is encoded in parts side by side (ffmpeg maps a frame to the
    // palette on one core), each of every Nth frame, put together at the end.
    std::vector<std::unique_ptr<PendingFile>> gifParts;
    if (!encoding.palette.empty() && o.gifFast && !toPipe && DefaultEngines() > 1) {
        encoding.wholeFrames = true;
        for (unsigned k = 0; k < DefaultEngines(); ++k) {
            gifParts.push_back(std::make_unique<PendingFile>());
            if (!gifParts.back()->Create(o.output, error)) {
                Fail(o.output, "cannot create a temporary file beside it: " + error);
                return 1;
            }
        }
        ends.output = gifParts[0]->Path();
    }
    setup.encoder = EncoderArguments(ffmpeg, ends, info, container, range, encoding);
    for (std::size_t k = 1; k < gifParts.size(); ++k) {
        Ends part = ends;
        part.output = gifParts[k]->Path();
        setup.moreEncoders.push_back(EncoderArguments(ffmpeg, part, info, container, range, encoding));
    }
    setup.frameBytes = shape.InputBytes();
    setup.audioRelay = ends.audioPipe;
    setup.encoderOutput = toPipe ? realOutput : -1;
    if (fromPipe && !stdinStream.Feed(setup.decoderInput, error)) {
        Fail("standard input", error);
        return 1;
    }
    long long expected = info.frames > 0     ? info.frames
                         : info.duration > 0 ? std::llround(info.duration * info.fps)
                                             : -1;
    if (expected > 0 && (o.start > 0 || o.duration > 0)) {
        const double left = std::max(0.0, info.duration - o.start);
        expected = std::llround((o.duration > 0 ? std::min(left, o.duration) : left) * info.fps);
    }
    if (o.frames > 0 && (expected < 0 || expected > o.frames))
        expected = o.frames;
    setup.expectedFrames = expected;
    setup.progress = ::isatty(2) == 1;

    std::vector<std::string> warnings;
    const PipelineResult result = pipeline.Run(
        setup,
        [&](const unsigned char* rgb, std::string& why) {
            std::vector<std::string> warnings;
            if (!plan.Prepare(api, look, shape, rgb, why, &warnings))
                return false;
            for (const std::string& outside : warnings)
                std::fprintf(stderr, "quorvant video: %s: warning: %s; used as it is\n", o.look.c_str(),
                             outside.c_str());
            return true;
        },
        [&](unsigned k, const unsigned char* rgb, std::vector<unsigned char>& bgr, std::string& why) {
            VideoEngine& engine = *engines[k];
            return (engine.Started() || engine.Start(plan, shape, rgb, why)) && engine.Process(rgb, bgr, why);
        });
    if (setup.decoderInput >= 0)
        ::close(setup.decoderInput);

    if (pipeline.Interrupted()) {
        pending.Discard();
        return Interrupted(pipeline.Signal(), outputName);
    }
    if (!result.ok) {
        pending.Discard();
        Fail(result.outputFault ? outputName : inputName, result.why + "; " + outputName + " was not written");
        return 1;
    }
    if (!gifParts.empty()) {
        std::vector<std::string> parts;
        parts.reserve(gifParts.size());
        for (const auto& part : gifParts)
            parts.push_back(part->Path());
        if (!MergeGifParts(parts, pending.Path(), error)) {
            pending.Discard();
            Fail(o.output, "cannot put the GIF's parts together: " + error + "; " + o.output + " was not written");
            return 1;
        }
        gifParts.clear();
    }
    if (!toPipe && !pending.Commit(error)) {
        Fail(o.output, "cannot put the finished video in place: " + error);
        return 1;
    }
    std::fprintf(console, "wrote %s: %lld frames of %d x %d at %s frames/s in %s (%.1f frames/s)\n", outputName.c_str(),
                 result.frames, shape.outWidth, shape.outHeight, Rate(info.fps).c_str(),
                 Seconds(result.seconds).c_str(), result.seconds > 0 ? result.frames / result.seconds : 0.0);
    std::fflush(console);
    return 0;
}

} // namespace quorvant
