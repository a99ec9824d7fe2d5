/* Quorvant picture files: the public C interface of libQuorvantPictures.so, the picture
 * layer every Quorvant host reads and writes files with (the quorvant command, the studio,
 * the Python package).
 *
 * Reading decodes JPEG, PNG (8 and 16 bits, palette, grey, alpha), WebP, TIFF (8 and 16
 * bits), GIF (its first frame), HEIC, AVIF, JPEG XL, BMP, TGA and PNM, recognised by their
 * first bytes. The picture is turned upright by its EXIF orientation, its embedded ICC
 * profile is converted to sRGB, and its pixels are handed over interleaved, top row first,
 * 8 or 16 bits a sample (16-bit samples in the machine's byte order). The pixel limit
 * (qvpSetPixelLimit) and the memory the machine has are checked from the header, before any
 * pixel is decoded; a decoder's warning about damage (a premature end, missing data) fails
 * the read unless QVP_LENIENT is given.
 *
 * Writing picks the format by the file's extension: .png, .jpg/.jpeg, .tif/.tiff, .webp,
 * .gif, .avif, .heic/.heif, .jxl, .ppm, .pgm (grey), .bmp, .tga. Colour outputs
 * are tagged sRGB; the metadata of a picture that was read (EXIF without the orientation
 * tag, XMP, IPTC) is written with it unless QVP_STRIP is given. The file is replaced only
 * once completely written, so a failed write leaves an old file as it was.
 *
 * The library is linked with libQuorvantEngine.so, which does the DevIL work (BMP, TGA, PNM)
 * and the file replacing for it, and is loaded with it: the engine library's load lines (its
 * default engine's creation) go to standard output unless the host sends them elsewhere
 * (qvtDiagnosticFnAtLoad, QuorvantEngine.h), and the engine stays loaded while this library is.
 *
 * Every function returns 1 for success and 0 for failure, never prints, and may be called
 * from several threads at once. On failure the error buffer (when not NULL, errorSize bytes,
 * always terminated) receives one line, "cannot read 'PATH': REASON" or
 * "cannot write 'PATH': REASON". */
#ifndef QUORVANT_PICTURES_H
#define QUORVANT_PICTURES_H

#include <stddef.h>
#include <stdint.h>

#if defined(QUORVANT_BUILDING_PICTURES)
#define QVP_API __attribute__((visibility("default")))
#else
#define QVP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of qvpReadPicture. */
enum {
    QVP_KEEP_ORIENTATION = 1, /* keep the stored order of the rows (no EXIF turn) */
    QVP_LENIENT = 2,          /* accept a picture its decoder warned about */
    QVP_WITH_ALPHA = 4,       /* 4 channels: the file's alpha, fully opaque when it has none */
    QVP_EIGHT_BITS = 8        /* 8 bits a sample even for a 16-bit file (rounded) */
};
/* Flags of qvpReadPicture and qvpWritePicture. */
enum {
    QVP_BLUE_FIRST = 16 /* colour in blue, green, red order (default: red, green, blue) */
};
/* Flags of qvpWritePicture. */
enum {
    QVP_STRIP = 32 /* leave the metadata out (the sRGB tag stays) */
};

/* A picture in memory. */
typedef struct QvpPicture {
    int width;      /* pixels */
    int height;     /* rows */
    int depth;      /* bits a sample: 8 or 16 */
    int channels;   /* 1 (grey), 3 (colour) or 4 (colour and alpha) */
    size_t stride;  /* bytes from one row to the next, at least width * channels * depth / 8 */
    void* pixels;   /* the first row */
    int fileAlpha;  /* set by qvpReadPicture: 1 when the file has an alpha that is not opaque */
    void* metadata; /* the file's metadata, owned by the picture; NULL for none */
} QvpPicture;

/* Reads the picture file at path into a new picture (3 channels, or 4 with QVP_WITH_ALPHA;
   the file's depth unless QVP_EIGHT_BITS; packed rows). The caller releases it with
   qvpFreePicture. On failure the picture is left zeroed. */
QVP_API int qvpReadPicture(const char* path, int flags, QvpPicture* picture, char* error, size_t errorSize);

/* Releases the pixels and metadata of a picture qvpReadPicture made, and zeroes it. A zeroed
   picture may be freed again. */
QVP_API void qvpFreePicture(QvpPicture* picture);

/* Writes a picture (1, 3 or 4 channels, 8 or 16 bits) to path in the format of its
   extension. quality: 1 to 100 for JPEG, WebP, AVIF, HEIC and JPEG XL (100 is lossless
   for WebP, AVIF, HEIC and JPEG XL); 0 for the format's default (JPEG 99, others 90).
   16 bits are kept by PNG and TIFF, alpha by PNG, TIFF, WebP, GIF, AVIF, HEIC and JPEG XL;
   other formats get 8-bit colour. The picture's metadata (from qvpReadPicture; NULL for
   none) is written unless QVP_STRIP is given. */
QVP_API int qvpWritePicture(const char* path, const QvpPicture* picture, int quality, int flags, char* error,
                            size_t errorSize);

/* Sets the most pixels a picture read may have; 0 restores the default (100000000, the
   engine's). 0 is returned above 268435456. */
QVP_API int qvpSetPixelLimit(uint64_t pixels);

#ifdef __cplusplus
}
#endif

#endif
