/* Quorvant picture files for hosts: the second public C interface of libQuorvantEngine.so.
 *
 * A host that reads and writes picture files itself (the quorvant command and
 * libQuorvantPictures.so do, on libvips) leaves to the engine what only the engine does
 * safely: the header checks and the DevIL decode of the formats libvips would hand to
 * untrusted loaders (BMP, TGA, PNM), the DevIL encode of BMP and TGA with its size check,
 * the replacing of a file through a synced temporary, the pixel limit of picture files, the
 * memory the machine can still give, and the engine's strict reading of a look file's
 * value texts. DevIL keeps one image bound for the whole process: going through these
 * functions, a host shares the engine's DevIL lock instead of holding a second one.
 *
 * None of these functions touches an engine: they run on the caller's thread, from any
 * thread, at any time, beside calls into engines. All return 1 for success and 0 for
 * failure, never print, and never let an exception out. On failure the error buffer (when
 * not NULL and errorSize > 0; always terminated) receives one line, a reason that reads
 * after a file's name ("is truncated: ..."); on success it receives an empty line. */
#ifndef QUORVANT_FILES_H
#define QUORVANT_FILES_H

#include <stddef.h>
#include <stdint.h>

#include "QuorvantEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Formats recognised by qvtProbePictureBytes, by their first bytes. */
enum {
    QVT_FILE_UNKNOWN = 0,
    QVT_FILE_PNG = 1,
    QVT_FILE_JPEG = 2,
    QVT_FILE_BMP = 3,
    QVT_FILE_TGA = 4,
    QVT_FILE_TIFF = 5,
    QVT_FILE_PNM = 6
};

/* What a picture file's header declares. */
typedef struct qvtPictureHeader {
    int format;           /* a QVT_FILE_ code: the format the header was read as (on refusal mostly unknown) */
    int recognised;       /* 1 when the bytes start like a format the engine reads, refused or not */
    char formatName[16];  /* the format as people know it ("BMP"); empty for QVT_FILE_UNKNOWN */
    uint32_t width;       /* pixels of the first picture */
    uint32_t height;      /* rows of the first picture */
    uint64_t totalPixels; /* pixels of every picture the file holds (TIFF pages) */
} qvtPictureHeader;

/* Decoded pixels: colour in blue, green, red order, top row first, packed, 8 bits a sample;
   alpha (one sample a pixel) beside it, NULL when the file has none. Released with
   qvtFreePlainPicture. */
typedef struct qvtPlainPicture {
    uint32_t width;
    uint32_t height;
    int depth;             /* bits a sample: 8 */
    unsigned char* colour; /* width * height * 3 samples */
    unsigned char* alpha;  /* width * height samples, or NULL */
} qvtPlainPicture;

/* The numbers a host checks a picture against before decoding it. */
typedef struct qvtFileLimits {
    uint64_t pixelLimit;          /* the most pixels a picture file may have (qvtSetFilePixelLimit) */
    uint64_t highestPixelLimit;   /* the highest limit qvtSetFilePixelLimit takes (268435456) */
    uint64_t availableMemory;     /* bytes the process can still allocate; UINT64_MAX when unknown */
    uint64_t engineBytesPerPixel; /* what an engine holds per pixel once a picture runs through every stage */
    int threads;                  /* the threads the engine's loops run on (QUORVANT_THREADS, ...) */
} qvtFileLimits;

/* Recognises the format of size bytes (a whole file) by their start and checks its header
   against the file's length and the pixel limit given (0: the limit of qvtGetFileLimits).
   1 when the header is sound; 0 with the reason, header->recognised telling a damaged file of
   a known format from bytes that start like none of them. */
QVT_API int qvtProbePictureBytes(const unsigned char* bytes, size_t size, uint64_t pixelLimit, qvtPictureHeader* header,
                                 char* error, int errorSize);

/* Checks, as qvtProbePictureBytes does, and decodes a BMP, TGA or PNM file's bytes through
   DevIL into a new plain picture (zeroed on failure). PNG, JPEG and TIFF are refused: they
   are the host's to decode. */
QVT_API int qvtDecodePictureBytes(const unsigned char* bytes, size_t size, uint64_t pixelLimit,
                                  qvtPlainPicture* picture, char* error, int errorSize);

/* Releases the samples of a plain picture qvtDecodePictureBytes made, and zeroes it. */
QVT_API int qvtFreePlainPicture(qvtPlainPicture* picture);

/* 1 when a format (by its extension, "bmp", "tga", "png", ...) holds a width x height picture
   and the engine's writer for it handles that size; 0 with the reason ("TGA holds at most
   65535 pixels a side, not 70000 x 10"). */
QVT_API int qvtFormatHoldsSize(const char* extension, uint64_t width, uint64_t height, char* error, int errorSize);

/* Encodes 8-bit packed pixels (channels 1: grey, or 3: blue, green, red; top row first,
   width * channels bytes a row) as a BMP or TGA file, by its extension, through DevIL. The
   file's bytes are handed back in *bytes (released with qvtFreeFileBytes) and their number
   in *size. */
QVT_API int qvtEncodePlainPicture(const unsigned char* colour, uint32_t width, uint32_t height, int channels,
                                  const char* extension, unsigned char** bytes, size_t* size, char* error,
                                  int errorSize);

/* Releases bytes qvtEncodePlainPicture handed back (NULL is ignored). */
QVT_API int qvtFreeFileBytes(unsigned char* bytes);

/* Writes size bytes to path through a synced temporary file in the same folder, renamed over
   the target only once whole: an existing file keeps its permissions and, on any failure,
   its content; a symbolic link is followed. The reason is the system's ("No space left on
   device"). */
QVT_API int qvtReplaceFile(const char* path, const void* bytes, size_t size, char* error, int errorSize);

/* Copies the limits and the machine's memory as they are now. */
QVT_API int qvtGetFileLimits(qvtFileLimits* limits);

/* Sets the most pixels a picture file read by a host may have (0: the default, 100000000);
   0, with the limit unchanged, above 268435456. Each engine keeps its own (qvtSetPixelLimit). */
QVT_API int qvtSetFilePixelLimit(uint64_t pixels);

/* Checks a look file's value text as the engine reads it: the type's name ("float", "int",
   "uint", "bool"), the value text read for that type, and, when registeredType is a
   parameter's type code (QVT_FLOAT, ...; -1 for none), that its type holds the value
   exactly. 1 when the engine takes the value; 0 with why it skips it ("unknown type 'x'",
   "'1.5' is not a int value", "the float '1.5' is not exactly a uint"). */
QVT_API int qvtCheckValueText(const char* typeName, const char* value, int registeredType, char* error, int errorSize);

#ifdef __cplusplus
}
#endif

#endif
