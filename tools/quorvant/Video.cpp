#include "Video.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
// unless asked for, and the command's own lines to a copy of the old one.
std::FILE* SilenceEngine()
{
    std::fflush(stdout);
    const int saved = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || devnull < 0)
        return stdout;
    ::dup2(devnull, 1);
    ::close(devnull);
    std::FILE* own = ::fdopen(saved, "w");
    return own ? own : stdout;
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
    Container container;
    if (!ContainerFor(o.output, container))
        return UsageError(o.output + ": unsupported video container (use .mp4, .mkv, .mov, .webm or .gif)");
    if (const std::string why = WhyNotReadable(o.input); !why.empty()) {
        Fail(o.input, "cannot read the video: " + why);
        return 1;
    }
    if (!o.look.empty()) {
        if (const std::string why = WhyNotReadable(o.look); !why.empty()) {
            Fail(o.look, "cannot read the look file: " + why);
            return 1;
        }
    }
    if (SameFile(o.input, o.output))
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

    VideoPipeline pipeline;
    SignalWatcher watcher(pipeline);

    VideoInfo info;
    if (!ProbeVideo(ffprobe, o.input, info, error)) {
        Fail(o.input, error);
        return 1;
    }
    std::vector<std::string> codecArgs;
    if (!CodecArguments(codec, o.crf, info.width, info.height, codecArgs, error))
        return UsageError(error);
    if (const std::string why = AudioProblem(container, info); !why.empty()) {
        Fail(o.input, why);
        return 1;
    }
    if (!container.holdsAudio && !info.audioCodecs.empty())
        std::fprintf(stderr, "quorvant video: note: %s holds no sound; the audio of %s is left out\n",
                     container.extension.c_str(), o.input.c_str());

    std::FILE* console = o.verbose ? stdout : SilenceEngine();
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
    for (const auto& [name, value] : o.sets) {
        std::string normalised, why;
        if (!CheckParameterValue(api, name, value, o.force, "quorvant --list", "(--force uses it anyway)",
                                 normalised, why))
            return UsageError(why);
        look.sets.emplace_back(name, normalised);
    }

    PendingFile pending;
    if (!pending.Create(o.output, error)) {
        Fail(o.output, "cannot create a temporary file beside it: " + error);
        return 1;
    }
    PipelineSetup setup;
    setup.decoder = DecoderArguments(ffmpeg, o.input, info);
    setup.encoder = EncoderArguments(ffmpeg, o.input, info, container, codecArgs, pending.Path());
    setup.width = info.width;
    setup.height = info.height;
    setup.expectedFrames =
        info.frames > 0 ? info.frames : info.duration > 0 ? std::llround(info.duration * info.fps) : -1;
    setup.progress = ::isatty(2) == 1;

    VideoEngine engine(api);
    const PipelineResult result = pipeline.Run(
        setup,
        [&](const unsigned char* rgb, std::string& why) {
            return engine.Start(look, rgb, info.width, info.height, why);
        },
        [&](const unsigned char* rgb, std::vector<unsigned char>& bgr, std::string& why) {
            return engine.Process(rgb, bgr, why);
        });

    if (pipeline.Interrupted()) {
        pending.Discard();
        return Interrupted(pipeline.Signal(), o.output);
    }
    if (!result.ok) {
        pending.Discard();
        Fail(result.outputFault ? o.output : o.input, result.why + "; " + o.output + " was not written");
        return 1;
    }
    if (!pending.Commit(error)) {
        Fail(o.output, "cannot put the finished video in place: " + error);
        return 1;
    }
    std::fprintf(console, "wrote %s: %lld frames of %d x %d at %s frames/s in %s (%.1f frames/s)\n",
                 o.output.c_str(), result.frames, info.width, info.height, Rate(info.fps).c_str(),
                 Seconds(result.seconds).c_str(), result.seconds > 0 ? result.frames / result.seconds : 0.0);
    std::fflush(console);
    return 0;
}

} // namespace quorvant
