// quorvant: photographs in, abstractions out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <strings.h>
#include <vector>

#include "EngineApi.h"
#include "EnginePictures.h"
#include "LookCheck.h"
#include "LookScaling.h"
#include "Options.h"
#include "VideoOptions.h"
#include "StudioOptions.h"
#include "Stages.h"
#include "ParameterValues.h"
#include "Outputs.h"
#include "ParameterHelp.h"
#include "Pipeline.h"
#include "PictureFormats.h"
#include "PictureSteps.h"
#include "ShippedLooks.h"
#include "Studio.h"
#include "Video.h"
#include "ValueCheck.h"

using namespace quorvant;

namespace {

// The command's own standard output; the engine's diagnostics use file
// descriptor 1, which is sent to /dev/null unless --verbose is given.
std::FILE* g_out = stdout;

void Fail(const std::string& what, const std::string& why)
{
    std::fprintf(stderr, "quorvant: %s: %s\n", what.c_str(), why.c_str());
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "quorvant: %s\nTry 'quorvant --help' for more information.\n", message.c_str());
    return 2;
}

void SilenceEngine()
{
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (saved < 0 || devnull < 0)
        return;
    ::dup2(devnull, 1);
    ::close(devnull);
    if (std::FILE* own = ::fdopen(saved, "w"))
        g_out = own;
}

bool Readable(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string SamplePath()
{
    const std::string dir = ExecutableDir();
    // Beside the command in a build folder (copied there by the build), in the
    // source tree above build/, or where make install puts it.
    for (const std::string& candidate : {dir + "/samples/coffee.png", dir + "/../samples/coffee.png",
                                         dir + "/../" QUORVANT_INSTALL_DATADIR "/quorvant/coffee.png"})
        if (Readable(candidate))
            return candidate;
    return dir + "/../samples/coffee.png";
}

// What happened to an input on its way in, when it concerns the user.
void ReportInput(const PictureJob& job)
{
    if (!job.notes.profileProblem.empty())
        std::fprintf(stderr, "quorvant: %s: colour profile ignored: %s\n", job.input.c_str(),
                     job.notes.profileProblem.c_str());
    if (!job.notes.warning.empty())
        std::fprintf(stderr, "quorvant: %s: read despite damage (--lenient): %s\n", job.input.c_str(),
                     job.notes.warning.c_str());
}

void ListParameters(const EngineApi& api)
{
    struct Row {
        std::string name, type, value, range, comment;
    };
    std::vector<Row> rows;
    char name[128], value[64], comment[512];
    for (unsigned i = 0; api.qvtGetParameterName(i, name, sizeof name); ++i) {
        name[sizeof name - 1] = '\0';
        int type = -1;
        api.qvtGetParameterType(name, &type);
        api.qvtGetParameter(name, value, sizeof value);
        value[sizeof value - 1] = '\0';
        api.qvtGetComment(name, comment, sizeof comment);
        comment[sizeof comment - 1] = '\0';
        char range[96] = "-";
        if (type == QVT_FLOAT) {
            float lo = 0, hi = 0;
            api.qvtGetMinMaxFloat(name, &lo, &hi);
            std::snprintf(range, sizeof range, "%g .. %g", static_cast<double>(lo), static_cast<double>(hi));
        } else if (type == QVT_UINT || type == QVT_INT) {
            int32_t lo = 0, hi = 0;
            api.qvtGetMinMaxInt(name, &lo, &hi);
            if (type == QVT_UINT)
                std::snprintf(range, sizeof range, "%u .. %u", static_cast<unsigned>(lo), static_cast<unsigned>(hi));
            else
                std::snprintf(range, sizeof range, "%d .. %d", lo, hi);
        }
        rows.push_back({name, ParameterTypeName(type), value, range, comment});
    }
    Row header{"NAME", "TYPE", "VALUE", "RANGE", "DESCRIPTION"};
    std::size_t w[4] = {header.name.size(), header.type.size(), header.value.size(), header.range.size()};
    for (const Row& r : rows) {
        w[0] = std::max(w[0], r.name.size());
        w[1] = std::max(w[1], r.type.size());
        w[2] = std::max(w[2], r.value.size());
        w[3] = std::max(w[3], r.range.size());
    }
    auto print = [&](const Row& r) {
        std::fprintf(g_out, "%-*s  %-*s  %-*s  %-*s  %s\n", static_cast<int>(w[0]), r.name.c_str(),
                     static_cast<int>(w[1]), r.type.c_str(), static_cast<int>(w[2]), r.value.c_str(),
                     static_cast<int>(w[3]), r.range.c_str(), r.comment.c_str());
    };
    print(header);
    for (const Row& r : rows)
        print(r);
}

// Applies the look and the --set values to the engine's parameters.
void ApplyLook(const EngineApi& api, const Options& o, const std::vector<std::string>& values)
{
    if (!o.look.empty())
        api.qvtLoadParameters(o.look.c_str());
    for (std::size_t i = 0; i < o.sets.size(); ++i)
        api.qvtSetParameter(o.sets[i].first.c_str(), values[i].c_str());
}

// A look file's values outside their ranges are used, with a warning, once a
// run. They are looked at with the first picture loaded: only then does the
// engine keep the look's smoothing history. The --set values are checked (or
// forced) already.
void WarnAboutTheLook(const EngineApi& api, const Options& o)
{
    static bool checked = false;
    if (checked || o.look.empty() || o.force)
        return;
    checked = true;
    for (const std::string& outside : ValuesOutsideTheirRange(api))
        std::fprintf(stderr, "quorvant: %s: warning: %s; used as it is\n", o.look.c_str(), outside.c_str());
}

// With --scale-look: the look's sizes in pixels scaled to the loaded picture.
bool ScaleToPicture(const EngineApi& api, const Options& o, std::string& why)
{
    int width = 0, height = 0, bytes = 0;
    if (!o.scaleLook || !api.qvtGetImageSize(&width, &height, &bytes))
        return true;
    return ScaleLook(api, LookScaleFactor(width, height, o.scaleReference), why);
}

// Abstracts one picture: its colour, decoded by the read step, goes into a
// fresh engine, and the final picture (or the stage's image) comes back in
// output; false with a reason. Every picture starts from a fresh engine, so a
// batch gives each picture what a run of its own would, whatever came before
// it.
bool ProcessOne(EngineApi& api, const Options& o, const std::vector<std::string>& values, const Picture& input,
                Picture& output, std::string& why)
{
    if (!api.Restart(why))
        return false;
    if (!LoadIntoEngine(api, input)) {
        why = "the engine refused the picture";
        return false;
    }
    if (!o.look.empty() || !o.sets.empty() || o.iterations > 0 || o.scaleLook) {
        ApplyLook(api, o, values);
        WarnAboutTheLook(api, o);
        if (!ScaleToPicture(api, o, why))
            return false;
        for (unsigned k = 0; k < o.iterations; ++k)
            api.qvtSetParameterBool("BilatIterate", 1);
        // Recompute the picture from the look alone (values and iteration
        // history) in a fresh engine, so that a saved look reproduces it
        // exactly in a new run.
        char tmp[] = "/tmp/quorvant-look-XXXXXX";
        const int fd = ::mkstemp(tmp);
        if (fd < 0) {
            why = std::string("cannot make a temporary look file: ") + std::strerror(errno);
            return false;
        }
        ::close(fd);
        const bool saved = api.qvtSaveParameters(tmp) != 0;
        bool replayed = false;
        if (saved && api.Restart(why))
            replayed = LoadIntoEngine(api, input) && api.qvtLoadParameters(tmp);
        ::unlink(tmp);
        if (!replayed) {
            if (why.empty())
                why = "could not apply the look";
            return false;
        }
    }
    const std::string stage = o.hasStage ? o.stage.stage : "CopyOutProcess";
    const unsigned index = o.hasStage ? o.stage.index : 0;
    if (!FetchFromEngine(api, stage, index, o.picture.depth, output)) {
        why = o.hasStage ? "no image " + std::to_string(o.stage.index) + " in stage '" + o.stage.stage + "'"
                         : "the engine has no final picture";
        return false;
    }
    if (output.width <= 0 || output.height <= 0 || output.colour.empty()) {
        why = "stage '" + stage + "' has no picture to write";
        return false;
    }
    return true;
}

// The help, with the stage names from the engine when its library loads.
int PrintUsage()
{
    std::vector<std::string> stages;
    SilenceEngine();
    EngineApi api;
    std::string ignored;
    if (api.Load(ignored))
        for (const StageInfo& stage : ListStages(api))
            stages.push_back(stage.name);
    std::fputs(UsageText(stages).c_str(), g_out);
    std::fflush(g_out);
    return 0;
}

// quorvant help [studio|video]
int Help(int argc, char** argv)
{
    if (argc == 1)
        return PrintUsage();
    if (argc == 2 && std::strcmp(argv[1], "studio") == 0) {
        std::fputs(StudioUsageText(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "video") == 0) {
        std::fputs(VideoUsageText(), stdout);
        return 0;
    }
    return UsageError(std::string("help: no command '") + (argc > 1 ? argv[1] : "") + "' (commands: studio, video)");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "studio") == 0)
        return RunStudio(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "video") == 0)
        return RunVideo(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "help") == 0)
        return Help(argc - 1, argv + 1);
    if (argc == 2 && std::strcmp(argv[1], "--list-formats") == 0) {
        // The output formats, a line each: what --format takes, its
        // extensions, its name for people and what it keeps.
        std::fputs(PictureFormatTable().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    Options o;
    std::string error;
    if (!ParseOptions(argc, argv, o, error))
        return UsageError(error);
    if (o.help)
        return PrintUsage();
    if (o.version) {
        std::printf("quorvant %s\n", QUORVANT_VERSION);
        return 0;
    }
    if (o.helpParameters) {
        std::fputs(ParameterHelpText().c_str(), stdout);
        return 0;
    }
    if (o.listLooks) {
        const std::string dir = ShippedLooksDir();
        for (const std::string& name : ShippedLookNames())
            std::printf("%-16s %s/%s.xml\n", name.c_str(), dir.c_str(), name.c_str());
        return 0;
    }
    if (!o.look.empty()) {
        std::string path;
        if (!ResolveLook(o.look, path, error))
            return UsageError("--look: " + error);
        o.look = path;
    }
    if (!o.look.empty() && !Readable(o.look)) {
        Fail(o.look, "cannot read the look file: " + WhyUnreadable(o.look));
        return 1;
    }
    if (!o.output.empty() && OutputFormat(o, o.output).empty())
        return UsageError(o.output + ": unsupported output format (use " + PictureFormatList(".") + ")");
    if (!CheckPictureRun(o, error))
        return UsageError(error);

    // With the picture on standard output, the engine's lines go to standard error.
    const bool pictureOnStandardOutput = o.output == "-";
    if (!o.verbose || pictureOnStandardOutput)
        SilenceEngine();
    if (o.verbose && pictureOnStandardOutput)
        ::dup2(2, 1);
    EngineApi api;
    if (!api.Load(error)) {
        Fail("libQuorvantEngine.so", error);
        return 1;
    }
    if (o.hasStage && !IsStage(api, o.stage.stage))
        return UsageError("--stage: unknown stage '" + o.stage.stage + "' (stages: " + StageNameList(api) + ")");
    if (o.listStages) {
        // One line an image: what --stage takes, a tab, the image's name.
        for (const StageInfo& stage : ListStages(api))
            for (std::size_t i = 0; i < stage.images.size(); ++i)
                std::fprintf(g_out, "%s:%zu\t%s\n", stage.name.c_str(), i, stage.images[i].c_str());
        std::fflush(g_out);
        return 0;
    }

    // Check every --set before any work: unknown names and bad values.
    std::vector<std::string> values;
    for (const auto& [name, value] : o.sets) {
        std::string normalised, why;
        if (!CheckParameterValue(api, name, value, o.force, "--list", "(--force uses it anyway)", normalised, why))
            return UsageError(why);
        values.push_back(normalised);
    }

    if (o.list) {
        // With --scale-look the values are those the first input (or the
        // sample) gets.
        if (o.scaleLook) {
            const std::string input = o.inputs.empty() ? SamplePath() : o.inputs.front();
            Picture picture;
            InputNotes notes;
            std::string why;
            if (!ReadPicture(o, input, picture, notes, why)) {
                Fail(input, why);
                return 1;
            }
            if (!LoadIntoEngine(api, picture)) {
                Fail(input, WhyUnreadable(input, api.LastError()));
                return 1;
            }
        }
        if (!o.look.empty() && !CheckLook(api, o.look, "quorvant"))
            return 1;
        ApplyLook(api, o, values);
        std::string why;
        if (!ScaleToPicture(api, o, why)) {
            Fail(o.look.empty() ? "--scale-look" : o.look, why);
            return 1;
        }
        ListParameters(api);
        std::fflush(g_out);
        return 0;
    }

    if (o.inputs.empty())
        o.inputs.push_back(SamplePath());
    // Before anything is written: no picture may replace another one or a file
    // the run still has to read.
    std::vector<std::string> outputs;
    for (const std::string& input : o.inputs)
        outputs.push_back(OutputFor(o, input));
    const std::vector<std::string> collisions = FindCollisions(o, outputs);
    if (!collisions.empty()) {
        for (std::size_t i = 0; i + 1 < collisions.size(); ++i)
            std::fprintf(stderr, "quorvant: %s\n", collisions[i].c_str());
        return UsageError(collisions.back());
    }
    // The look is looked over once, before any picture is read.
    if (!o.look.empty() && !CheckLook(api, o.look, "quorvant"))
        return 1;
    if (!o.outputDir.empty() && !MakeFolders(o.outputDir, error)) {
        Fail(o.outputDir, "cannot create the output folder: " + error);
        return 1;
    }

    // Readers and encoders of a batch, as measured with bench/batch_bench.sh
    // (1080p PNG to PNG, 15 cores): 11.5 pictures/s with one of each, 20 with
    // two readers, 27-28 with four readers and two encoders. Once the engine
    // reused its buffers from picture to picture, six readers and three
    // encoders took 10 % off a batch of 30 against four and two (interleaved
    // rounds: 1.22-1.36 s against 1.33-1.44 s); four readers with three or
    // four encoders, or six with two, stayed near four and two, and eight
    // and four, twelve or fifteen readers gave nothing more while holding
    // more pictures at a time (six and three: at most 13).
    constexpr int kBatchReaders = 6, kBatchEncoders = 3;
    const bool batch = o.inputs.size() > 1;
    std::size_t written = 0, kept = 0;
    std::fflush(g_out);
    const int standardOutput = ::fileno(g_out);
    std::size_t reported = 0;
    RunPipeline<PictureJob>(
        o.inputs.size(),
        [&](std::size_t i, PictureJob& job) {
            job.input = o.inputs[i];
            job.output = outputs[i];
            try {
                ReadStep(o, job);
            } catch (const std::exception& e) {
                job.state = PictureJob::State::failed;
                job.why = std::string("could not be read: ") + e.what();
            }
        },
        [&](PictureJob& job) {
            try {
                if (job.state == PictureJob::State::ready && !ProcessOne(api, o, values, job.in, job.out, job.why))
                    job.state = PictureJob::State::failed;
            } catch (const std::exception& e) {
                job.state = PictureJob::State::failed;
                job.why = std::string("could not be processed: ") + e.what();
            }
            job.in.colour = std::vector<unsigned char>(); // only the alpha is needed from here on
        },
        [&](PictureJob& job) {
            try {
                EncodeStep(o, job);
            } catch (const std::exception& e) {
                job.state = PictureJob::State::failed;
                job.failed = job.output == "-" ? "" : job.output;
                job.why = std::string("could not be written: ") + e.what();
            }
        },
        [&](PictureJob& job) {
            try {
                WriteStep(job, standardOutput);
            } catch (const std::exception& e) {
                job.state = PictureJob::State::failed;
                job.failed = job.output == "-" ? "" : job.output;
                job.why = std::string("could not be written: ") + e.what();
            }
            const std::size_t i = reported++;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - job.start).count();
            ReportInput(job);
            const char* result = "failed";
            if (job.state == PictureJob::State::written) {
                ++written;
                result = "ok";
                if (job.output != "-") {
                    std::fprintf(g_out, "wrote %s\n", job.output.c_str());
                    std::fflush(g_out);
                }
            } else if (job.state == PictureJob::State::kept) {
                ++kept;
                result = "kept";
                std::fprintf(stderr, "quorvant: %s: exists, kept (--no-clobber)\n", job.output.c_str());
            } else {
                Fail(job.failed.empty() ? job.input : job.failed, job.why);
            }
            if (batch)
                std::fprintf(stderr, "[%zu/%zu] %s -> %s: %s (%.2f s)\n", i + 1, o.inputs.size(), job.input.c_str(),
                             job.output.c_str(), result, seconds);
        },
        kBatchReaders, kBatchEncoders);

    int status = written + kept == o.inputs.size() ? 0 : 1;
    if (!o.saveLook.empty()) {
        if (api.qvtSaveParameters(o.saveLook.c_str()) == 0) {
            Fail(o.saveLook, "cannot save the look: " + WhyUnwritable(o.saveLook, "look file"));
            status = 1;
        } else {
            std::fprintf(g_out, "saved look %s\n", o.saveLook.c_str());
        }
    }
    if (batch && kept == 0)
        std::fprintf(stderr, "quorvant: %zu of %zu pictures written, %zu failed\n", written, o.inputs.size(),
                     o.inputs.size() - written);
    else if (batch)
        std::fprintf(stderr, "quorvant: %zu of %zu pictures written, %zu kept, %zu failed\n", written, o.inputs.size(),
                     kept, o.inputs.size() - written - kept);
    std::fflush(g_out);
    return status;
}
