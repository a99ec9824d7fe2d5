// The picture-file functions for hosts (include/QuorvantFiles.h): the image
// file layer's checked DevIL decode and encode, its safe file replacement, its
// limits, and the parameter layer's strict value reading, for hosts that read
// and write files themselves. They belong to no engine: each runs with the
// process-wide file state current, whatever engine the calling thread may be
// inside (a host's picture callback may call them).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "QuorvantFiles.h"
#include "io/DevILPixels.h"
#include "io/FileReplace.h"
#include "io/FileState.h"
#include "io/ImageProbe.h"
#include "io/PictureLimits.h"
#include "parameters/Parameter.h"
#include "platform/ThreadPool.h"

using namespace Quorvant;

namespace {

void SetError(char* error, int size, const std::string& text)
{
    if (!error || size <= 0)
        return;
    const std::size_t n = std::min(static_cast<std::size_t>(size) - 1, text.size());
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
}

// Makes the process-wide file state current for the call's length.
class ProcessFiles {
public:
    ProcessFiles() : previous_(UsePictureFileState(nullptr)) {}
    ~ProcessFiles() { UsePictureFileState(previous_); }
    ProcessFiles(const ProcessFiles&) = delete;
    ProcessFiles& operator=(const ProcessFiles&) = delete;

private:
    PictureFileState* previous_;
};

// Runs body, the reason of a failure (or an escaping exception) going to the
// error buffer as one line; 1 for success.
template <typename Body>
int Files(char* error, int errorSize, Body&& body) noexcept
{
    std::string why;
    bool ok = false;
    try {
        const ProcessFiles files;
        ok = body(why);
    } catch (const std::bad_alloc&) {
        why = "does not fit in memory";
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "failed for an unknown reason";
    }
    if (ok)
        why.clear();
    else if (why.empty())
        why = "failed for an unknown reason";
    // A reason is one line.
    std::replace(why.begin(), why.end(), '\n', ' ');
    SetError(error, errorSize, why);
    return ok ? 1 : 0;
}

int FormatCode(PictureFormat format)
{
    switch (format) {
    case PictureFormat::png: return QVT_FILE_PNG;
    case PictureFormat::jpeg: return QVT_FILE_JPEG;
    case PictureFormat::bmp: return QVT_FILE_BMP;
    case PictureFormat::tga: return QVT_FILE_TGA;
    case PictureFormat::tiff: return QVT_FILE_TIFF;
    case PictureFormat::pnm: return QVT_FILE_PNM;
    case PictureFormat::unknown: break;
    }
    return QVT_FILE_UNKNOWN;
}

bool Probe(const unsigned char* bytes, std::size_t size, std::uint64_t pixelLimit, PictureHeader& header,
           std::string& why)
{
    if (!bytes && size > 0) {
        why = "no bytes were given";
        return false;
    }
    return ProbePicture({bytes, size, pixelLimit ? pixelLimit : PixelLimit()}, header, why);
}

// A copy of samples the host releases with free().
unsigned char* Handed(const std::vector<unsigned char>& samples)
{
    if (samples.empty())
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(samples.size()));
    if (!out)
        throw std::bad_alloc();
    std::memcpy(out, samples.data(), samples.size());
    return out;
}

} // namespace

extern "C" {

QVT_API int qvtProbePictureBytes(const unsigned char* bytes, size_t size, uint64_t pixelLimit, qvtPictureHeader* header,
                                 char* error, int errorSize)
{
    if (header)
        *header = qvtPictureHeader{};
    return Files(error, errorSize, [&](std::string& why) {
        if (!header) {
            why = "no header to fill was given";
            return false;
        }
        PictureHeader probed;
        const bool ok = Probe(bytes, size, pixelLimit, probed, why);
        header->format = FormatCode(probed.format);
        // No bytes start like no format, and others only when the probe says so.
        header->recognised =
            ok || (bytes && size > 0 && why != std::string("is not a ") + kAcceptedFormats + " picture");
        if (probed.format != PictureFormat::unknown) {
            const char* name = FormatName(probed.format);
            std::strncpy(header->formatName, name, sizeof header->formatName - 1);
        }
        header->width = probed.width;
        header->height = probed.height;
        header->totalPixels = probed.totalPixels;
        return ok;
    });
}

QVT_API int qvtDecodePictureBytes(const unsigned char* bytes, size_t size, uint64_t pixelLimit,
                                  qvtPlainPicture* picture, char* error, int errorSize)
{
    if (picture)
        *picture = qvtPlainPicture{};
    return Files(error, errorSize, [&](std::string& why) {
        if (!picture) {
            why = "no picture to decode into was given";
            return false;
        }
        PictureHeader header;
        if (!Probe(bytes, size, pixelLimit, header, why))
            return false;
        if (header.format != PictureFormat::bmp && header.format != PictureFormat::tga &&
            header.format != PictureFormat::pnm) {
            why = std::string("is a ") + FormatName(header.format) + " picture, which the engine leaves to the host";
            return false;
        }
        PlainPicture plain;
        if (!DecodeToPlainPicture(std::vector<unsigned char>(bytes, bytes + size), header, plain, why))
            return false;
        qvtPlainPicture out{plain.width, plain.height, plain.depth, nullptr, nullptr};
        out.colour = Handed(plain.colour);
        try {
            out.alpha = Handed(plain.alpha);
        } catch (...) {
            std::free(out.colour);
            throw;
        }
        *picture = out;
        return true;
    });
}

QVT_API int qvtFreePlainPicture(qvtPlainPicture* picture)
{
    if (!picture)
        return 0;
    std::free(picture->colour);
    std::free(picture->alpha);
    *picture = qvtPlainPicture{};
    return 1;
}

QVT_API int qvtFormatHoldsSize(const char* extension, uint64_t width, uint64_t height, char* error, int errorSize)
{
    return Files(error, errorSize, [&](std::string& why) {
        if (!extension) {
            why = "no format was given";
            return false;
        }
        return FormatHoldsSize(extension, width, height, why);
    });
}

QVT_API int qvtEncodePlainPicture(const unsigned char* colour, uint32_t width, uint32_t height, int channels,
                                  const char* extension, unsigned char** bytes, size_t* size, char* error,
                                  int errorSize)
{
    if (bytes)
        *bytes = nullptr;
    if (size)
        *size = 0;
    return Files(error, errorSize, [&](std::string& why) {
        if (!extension || !bytes || !size) {
            why = "no format or place for the file's bytes was given";
            return false;
        }
        std::vector<unsigned char> encoded;
        if (!EncodePlainPicture(colour, width, height, channels, extension, encoded, why))
            return false;
        *bytes = Handed(encoded);
        *size = encoded.size();
        return true;
    });
}

QVT_API int qvtFreeFileBytes(unsigned char* bytes)
{
    std::free(bytes);
    return 1;
}

QVT_API int qvtReplaceFile(const char* path, const void* bytes, size_t size, char* error, int errorSize)
{
    return Files(error, errorSize, [&](std::string& why) {
        if (!path || !*path || (!bytes && size > 0)) {
            why = "no file or no bytes to write were given";
            return false;
        }
        return ReplaceFile(path, bytes, size, why);
    });
}

QVT_API int qvtGetFileLimits(qvtFileLimits* limits)
{
    if (!limits)
        return 0;
    return Files(nullptr, 0, [&](std::string&) {
        *limits =
            qvtFileLimits{PixelLimit(), kHighestPixelLimit, AvailableMemory(), kEngineBytesPerPixel, ParallelThreads()};
        return true;
    });
}

QVT_API int qvtSetFilePixelLimit(uint64_t pixels)
{
    return Files(nullptr, 0, [&](std::string&) { return SetPixelLimit(pixels); });
}

QVT_API int qvtCheckValueText(const char* typeName, const char* value, int registeredType, char* error, int errorSize)
{
    return Files(error, errorSize, [&](std::string& why) {
        if (!typeName || !value) {
            why = "no type or value text was given";
            return false;
        }
        if (registeredType < -1 || registeredType > QVT_BOOL) {
            why = "unknown parameter type code " + std::to_string(registeredType);
            return false;
        }
        const std::int32_t type = ParseTypeName(typeName);
        if (type < 0) {
            why = std::string("unknown type '") + typeName + "'";
            return false;
        }
        ValueSlot parsed, converted;
        if (!ParseValueText(value, type, parsed)) {
            why = std::string("'") + value + "' is not a " + Parameter::TypeName(type, false) + " value";
            return false;
        }
        if (registeredType >= 0 && !ConvertValueExactly(parsed, type, registeredType, converted)) {
            why = std::string("the ") + Parameter::TypeName(type, false) + " '" + value + "' is not exactly a " +
                  Parameter::TypeName(registeredType, false);
            return false;
        }
        return true;
    });
}

} // extern "C"
