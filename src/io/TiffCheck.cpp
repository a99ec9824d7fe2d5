#include "io/TiffCheck.h"

#include <tiffio.h>

#include <cstdarg>

namespace Quorvant {

namespace {
// libtiff's warnings and errors about damaged files are not the engine's to
// print; the refusal says what matters.
void Quiet(const char*, const char*, va_list) {}

// The most pages looked at: a picture file with more is refused anyway.
constexpr int kMostPages = 4096;
} // namespace

bool CheckTiffPages(const char* path, std::uint64_t limit, std::string& why)
{
    const TIFFErrorHandler previousWarning = TIFFSetWarningHandler(&Quiet);
    const TIFFErrorHandler previousError = TIFFSetErrorHandler(&Quiet);
    bool ok = true;
    TIFF* tiff = TIFFOpen(path, "r");
    if (!tiff) {
        why = "could not be decoded as a TIFF picture (damaged or of an unsupported kind)";
        ok = false;
    } else {
        std::uint64_t total = 0;
        int pages = 0;
        do {
            std::uint32_t width = 0, height = 0;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
            if (width == 0 || height == 0) {
                why = "has a damaged TIFF header (a page of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels)";
                ok = false;
                break;
            }
            total += static_cast<std::uint64_t>(width) * height;
            if (total > limit) {
                why = "declares " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels, above the limit of " + std::to_string(limit);
                ok = false;
                break;
            }
            if (++pages >= kMostPages) {
                why = "has a damaged TIFF header (more than " + std::to_string(kMostPages) + " pages)";
                ok = false;
                break;
            }
        } while (TIFFReadDirectory(tiff));
        TIFFClose(tiff);
    }
    TIFFSetWarningHandler(previousWarning);
    TIFFSetErrorHandler(previousError);
    return ok;
}

} // namespace Quorvant
