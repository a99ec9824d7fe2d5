// TIFF output through libtiff into memory: 8 or 16 bits, grey or colour,
// with unassociated alpha, deflate-compressed with the horizontal predictor,
// tagged with the sRGB ICC profile.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "ColourProfile.h"
#include "Encoders.h"

namespace quorvant {

namespace {

struct MemoryFile {
    std::vector<unsigned char>* bytes;
    std::size_t position = 0;
};

tsize_t Read(thandle_t, tdata_t, tsize_t) { return 0; }

tsize_t Write(thandle_t handle, tdata_t data, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const auto length = static_cast<std::size_t>(size);
    try {
        if (file->position + length > file->bytes->size())
            file->bytes->resize(file->position + length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::memcpy(file->bytes->data() + file->position, data, length);
    file->position += length;
    return size;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const long long base = whence == SEEK_CUR   ? static_cast<long long>(file->position)
                           : whence == SEEK_END ? static_cast<long long>(file->bytes->size())
                                                : 0;
    const long long target = base + static_cast<long long>(offset);
    if (target < 0)
        return static_cast<toff_t>(-1);
    file->position = static_cast<std::size_t>(target);
    return static_cast<toff_t>(target);
}

int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return static_cast<toff_t>(static_cast<MemoryFile*>(handle)->bytes->size()); }
int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
void Unmap(thandle_t, tdata_t, toff_t) {}

// libtiff reports through process-wide handlers: the last error of this thread.
thread_local char t_error[256] = "";
void OnError(const char*, const char* format, va_list args) { std::vsnprintf(t_error, sizeof t_error, format, args); }
void OnWarning(const char*, const char*, va_list) {}

} // namespace

bool EncodeTiff(const Picture& picture, std::vector<unsigned char>& bytes, std::string& why)
{
    static std::once_flag handlers;
    std::call_once(handlers, [] {
        TIFFSetErrorHandler(&OnError);
        TIFFSetWarningHandler(&OnWarning);
    });
    bytes.clear();
    t_error[0] = '\0';
    MemoryFile file{&bytes};
    TIFF* tiff = TIFFClientOpen("picture.tif", "w", &file, &Read, &Write, &Seek, &Close, &Size, &Map, &Unmap);
    if (!tiff) {
        why = std::string("could not be encoded as TIFF: ") + t_error;
        return false;
    }
    const bool alpha = picture.HasAlpha();
    const int samples = picture.channels + (alpha ? 1 : 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(picture.depth));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samples));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, picture.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    if (alpha) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    const std::vector<unsigned char>& srgb = SrgbProfile();
    if (picture.channels == 3 && !srgb.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(srgb.size()), srgb.data());

    const std::size_t sample = picture.SampleBytes();
    std::vector<unsigned char> row(sample * samples * picture.width);
    bool ok = true;
    for (int y = 0; y < picture.height && ok; ++y) {
        const unsigned char* colour = picture.colour.data() + picture.RowBytes() * y;
        const unsigned char* a = alpha ? picture.alpha.data() + sample * picture.width * y : nullptr;
        for (int x = 0; x < picture.width; ++x) {
            unsigned char* out = &row[sample * samples * x];
            const unsigned char* in = colour + picture.PixelBytes() * x;
            if (picture.channels == 1) {
                std::memcpy(out, in, sample);
            } else { // blue, green, red in; red, green, blue out
                std::memcpy(out, in + 2 * sample, sample);
                std::memcpy(out + sample, in + sample, sample);
                std::memcpy(out + 2 * sample, in, sample);
            }
            if (a)
                std::memcpy(out + picture.channels * sample, a + sample * x, sample);
        }
        ok = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff) == 1;
    TIFFClose(tiff);
    if (!ok) {
        why = std::string("could not be encoded as TIFF: ") + (t_error[0] ? t_error : "libtiff failed");
        bytes.clear();
        return false;
    }
    return true;
}

} // namespace quorvant
