// libFuzzer target: picture files through the hosts' picture layer
// (tools/pictures: libvips for most formats, the engine's checked DevIL load
// for BMP, TGA and PNM), as the command, the studio and the Python package
// read them. A decode must give a whole picture or one line of reason; a
// small decoded picture is encoded as PNG and read back to the same size.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LinkedEngineFiles.h"
#include "PictureDecode.h"
#include "PictureEncode.h"
#include "VipsSupport.h"
#include "io/ImageLibrary.h"
#include "platform/Diagnostics.h"

namespace {

// Standard error as it was at start-up: make fuzz closes the layer's own
// standard error (-close_fd_mask), and a broken promise must still be told.
std::FILE* g_report = stderr;

void DropDiagnostics(const char*, std::size_t, void*) {}

[[noreturn]] void Broken(const std::string& what)
{
    std::fprintf(g_report, "fuzz_hostpicture_file: the picture layer broke its promise: %s\n", what.c_str());
    std::fflush(g_report);
    std::abort();
}

// A decoded picture holds what its size says.
void CheckWhole(const quorvant::Picture& p)
{
    if (p.width <= 0 || p.height <= 0 || p.channels != 3 || (p.depth != 8 && p.depth != 16))
        Broken("a decoded picture of " + std::to_string(p.width) + " x " + std::to_string(p.height) + ", " +
               std::to_string(p.channels) + " channels, " + std::to_string(p.depth) + " bits");
    const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
    if (p.colour.size() != pixels * p.PixelBytes() || (p.HasAlpha() && p.alpha.size() != pixels * p.SampleBytes()))
        Broken("a decoded picture whose buffers do not match its size");
}

void CheckOneLine(const std::string& why)
{
    if (why.empty() || why.find('\n') != std::string::npos)
        Broken("a refusal that is not one line: '" + why + "'");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const int saved = ::dup(2);
    if (std::FILE* report = saved >= 0 ? ::fdopen(saved, "w") : nullptr)
        g_report = report;
    Quorvant::SetDiagnosticSink(&DropDiagnostics, nullptr);
    Quorvant::StartImageLibrary();
    quorvant::UseLinkedEngineFiles();
    std::string why;
    if (!quorvant::StartVips(why)) {
        std::fprintf(g_report, "fuzz_hostpicture_file: %s\n", why.c_str());
        std::exit(1);
    }
    // libvips on one thread: its worker threads come and go between inputs,
    // and the buffers they keep read as leaks of whichever input was running.
    vips_concurrency_set(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<unsigned char> bytes(data, data + size);
    quorvant::InputSettings settings;
    // Small enough that a picture at the limit decodes within the fuzzer's
    // memory and time limits.
    settings.pixelLimit = 4'000'000;
    settings.lenient = size > 0 && (data[0] & 1) != 0;
    quorvant::Picture picture;
    quorvant::InputNotes notes;
    std::string why;
    if (!quorvant::DecodePicture(bytes, settings, picture, notes, why)) {
        CheckOneLine(why);
        return 0;
    }
    CheckWhole(picture);
    if (static_cast<std::size_t>(picture.width) * picture.height > 65536)
        return 0;
    std::vector<unsigned char> png;
    quorvant::OutputSettings out;
    out.depth = picture.depth;
    if (!quorvant::EncodePicture(picture, "png", out, png, why))
        Broken("a decoded " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
               " picture was not encoded: " + why);
    quorvant::Picture back;
    if (!quorvant::DecodePicture(png, quorvant::InputSettings(), back, notes, why))
        Broken("the PNG made of a decoded picture does not read back: " + why);
    if (back.width != picture.width || back.height != picture.height || back.depth != picture.depth ||
        back.HasAlpha() != picture.HasAlpha())
        Broken("the PNG made of a decoded picture reads back as another picture");
    return 0;
}
