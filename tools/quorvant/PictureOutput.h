#pragma once
// Writing the command's output pictures: the format from --format or the
// output's extension, the depth (--depth), the quality (-q), the input's
// alpha put back where the format holds it, and the bytes written safely into
// a file or onto standard output ("-").
#include <string>
#include <vector>

#include "Picture.h"

namespace quorvant {

struct OutputSettings {
    int depth = 8;     // 8, or 16 for PNG and TIFF
    int quality = 0;   // 1 to 100 for JPEG and WebP; 0: the format's default (JPEG 99, WebP 90)
};

// The format a name stands for ("png", "jpg", "tif", "webp", "bmp", "tga",
// "ppm", ...), from --format or an extension, in its usual spelling (jpeg
// gives "jpg", tiff "tif"); empty when the command cannot write it.
std::string FormatFromName(const std::string& name);
// The format of an output path by its extension; empty when unknown.
std::string FormatOfPath(const std::string& path);
// True for the formats that keep alpha (PNG, TIFF, WebP) and 16 bits (PNG, TIFF).
bool FormatHoldsAlpha(const std::string& format);
bool FormatHoldsWideSamples(const std::string& format);

// Samples of one depth (8 or 16) at another: 16 to 8 rounded, 8 to 16 as v * 257.
std::vector<unsigned char> SamplesAtDepth(const std::vector<unsigned char>& samples, int from, int to);

// Encodes picture in format: reduced to 8 bits unless the settings ask for 16
// and the format holds them, alpha kept where the format holds it. False with
// a reason.
bool EncodePicture(const Picture& picture, const std::string& format, const OutputSettings& settings,
                   std::vector<unsigned char>& bytes, std::string& why);

// Writes the bytes to path through a temporary file (an old file stays whole
// on failure), or to the file descriptor out for "-". False with the reason.
bool WriteEncoded(const std::string& path, const std::vector<unsigned char>& bytes, int out, std::string& why);

} // namespace quorvant
