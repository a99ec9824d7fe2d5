// PNG output through libpng, at a fast setting unless told otherwise.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "Encoders.h"

namespace quorvant {

namespace {

static_assert(PngSettings().filters == PNG_FILTER_UP);

void Append(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    try {
        bytes->insert(bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void Flush(png_structp) {}

struct ErrorText {
    char text[256] = "";
};

void OnError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message ? message : "libpng failed");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

} // namespace

bool EncodePng(const Picture& picture, std::vector<unsigned char>& bytes, std::string& why,
               const PngSettings& settings)
{
    bytes.clear();
    ErrorText error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, &OnError, &OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        why = "libpng could not start";
        return false;
    }
    // Rows with alpha are put together one at a time.
    std::vector<unsigned char> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        why = std::string("could not be encoded as PNG: ") + error.text;
        return false;
    }
    png_set_write_fn(png, &bytes, &Append, &Flush);
    png_set_compression_level(png, settings.zlibLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
    const bool alpha = picture.HasAlpha();
    const int type = picture.channels == 1 ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                           : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 picture.depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (picture.channels == 3)
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    if (picture.channels == 3)
        png_set_bgr(png);
    if (picture.depth == 16) {
        const unsigned one = 1;
        if (*reinterpret_cast<const unsigned char*>(&one) == 1)
            png_set_swap(png); // PNG keeps 16-bit samples big-endian
    }
    const std::size_t sample = picture.SampleBytes();
    const std::size_t pixel = picture.PixelBytes();
    if (alpha)
        row.resize((pixel + sample) * picture.width);
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char* colour = picture.colour.data() + picture.RowBytes() * y;
        if (!alpha) {
            png_write_row(png, const_cast<png_bytep>(colour));
            continue;
        }
        const unsigned char* a = picture.alpha.data() + sample * picture.width * y;
        for (int x = 0; x < picture.width; ++x) {
            std::memcpy(&row[(pixel + sample) * x], colour + pixel * x, pixel);
            std::memcpy(&row[(pixel + sample) * x + pixel], a + sample * x, sample);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace quorvant
