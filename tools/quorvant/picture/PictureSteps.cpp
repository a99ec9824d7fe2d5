#include "PictureSteps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Outputs.h"
#include "PictureEncode.h"
#include "PictureResize.h"

namespace quorvant {

namespace {

bool Readable(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string OutputFormat(const Options& o, const std::string& output)
{
    if (output == "-")
        return o.picture.format.empty() ? "png" : o.picture.format;
    const std::string byName = FormatOfPath(output);
    return byName.empty() ? o.picture.format : byName;
}

bool CheckPictureRun(const Options& o, std::string& error)
{
    std::size_t fromStandardInput = 0;
    for (const std::string& input : o.inputs)
        fromStandardInput += input == "-" ? 1 : 0;
    if (fromStandardInput > 1) {
        error = "standard input ('-') can be read only once";
        return false;
    }
    if (fromStandardInput == 1 && o.output.empty()) {
        error = "a picture from standard input ('-') needs -o FILE or -o -";
        return false;
    }
    if (!o.output.empty() && o.output != "-" && !o.picture.format.empty()) {
        const std::string byName = FormatOfPath(o.output);
        if (!byName.empty() && byName != o.picture.format) {
            error = "-o " + o.output + " names a " + byName + " file but --format asks for " + o.picture.format;
            return false;
        }
    }
    if (o.picture.depth == 16) {
        const std::string format = !o.output.empty()          ? OutputFormat(o, o.output)
                                   : o.picture.format.empty() ? std::string("png")
                                                              : o.picture.format;
        if (!format.empty() && !FormatHoldsWideSamples(format)) {
            error = "--depth 16 needs a PNG or TIFF output, not " + format;
            return false;
        }
    }
    return true;
}

bool ReadPicture(const Options& o, const std::string& input, Picture& picture, InputNotes& notes, std::string& why)
{
    const bool standardInput = input == "-";
    if (!standardInput && !Readable(input)) {
        why = WhyUnreadable(input);
        return false;
    }
    std::vector<unsigned char> bytes;
    InputSettings settings;
    settings.autoOrient = o.picture.autoOrient;
    settings.lenient = o.picture.lenient;
    if (!ReadInputBytes(input, bytes, why) || !DecodePicture(bytes, settings, picture, notes, why) ||
        !ResizePicture(o.resize, picture, why)) {
        if (!standardInput)
            why = WhyUnreadable(input, why);
        return false;
    }
    return true;
}

void ReadStep(const Options& o, PictureJob& job)
{
    job.start = std::chrono::steady_clock::now();
    const bool standardInput = job.input == "-";
    if (!standardInput && job.output != "-" && SameFile(job.input, job.output)) {
        job.state = PictureJob::State::failed;
        job.why = "output " + job.output + " is the input itself; refusing to overwrite it";
        return;
    }
    if (OutputFormat(o, job.output).empty()) {
        job.state = PictureJob::State::failed;
        job.why = "unsupported output format: " + job.output;
        return;
    }
    if (o.picture.noClobber && job.output != "-" && Exists(job.output)) {
        job.state = PictureJob::State::kept;
        return;
    }
    if (!ReadPicture(o, job.input, job.in, job.notes, job.why))
        job.state = PictureJob::State::failed;
}

void EncodeStep(const Options& o, PictureJob& job)
{
    if (job.state != PictureJob::State::ready)
        return;
    Picture& out = job.out;
    // The engine kept the size and the order of the rows: the input's alpha fits.
    if (job.in.HasAlpha() && out.width == job.in.width && out.height == job.in.height)
        out.alpha = SamplesAtDepth(job.in.alpha, job.in.depth, out.depth);
    out.metadata = job.in.metadata;
    OutputSettings settings;
    settings.depth = o.picture.depth;
    settings.quality = o.picture.quality;
    settings.strip = o.picture.strip;
    std::string why;
    if (!EncodePicture(out, OutputFormat(o, job.output), settings, job.encoded, why)) {
        job.state = PictureJob::State::failed;
        if (job.output == "-") {
            job.why = why;
        } else {
            job.failed = job.output;
            job.why = WhyUnwritable(job.output, "picture", why);
        }
    }
    out = Picture(); // the encoded bytes are all that is needed from here on
}

void WriteStep(PictureJob& job, int standardOutput)
{
    if (job.state != PictureJob::State::ready)
        return;
    std::string why;
    if (!WriteEncoded(job.output, job.encoded, standardOutput, why)) {
        job.state = PictureJob::State::failed;
        if (job.output == "-") {
            job.why = why; // it says it was standard output
        } else {
            job.failed = job.output;
            job.why = WhyUnwritable(job.output, "picture", why);
        }
        return;
    }
    job.encoded = std::vector<unsigned char>();
    job.state = PictureJob::State::written;
}

} // namespace quorvant
