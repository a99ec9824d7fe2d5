#pragma once
// Header checks for the picture formats the engine reads. Each format is
// recognised by its first bytes (never by the file name), and its header is
// read and checked against the file's length before any decoder sees the
// bytes: the decoders behind DevIL trust their headers, and a damaged one can
// make them read or write far outside their buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quorvant {

enum class PictureFormat { unknown, png, jpeg, bmp, tga, tiff, pnm };

// What a header declares.
struct PictureHeader {
    PictureFormat format = PictureFormat::unknown;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Pixels of every picture the file holds (TIFF pages), first one included.
    std::uint64_t totalPixels = 0;
    // When not empty, the bytes to decode in place of the file's: a PNM is
    // rewritten as a binary PNM with a header of the engine's own and the same
    // samples, since DevIL's PNM reader loops for ever at the end of text
    // samples and can read a damaged header differently from the checks.
    std::vector<unsigned char> rewritten;
};

// The text the refusals use for the accepted formats.
constexpr const char* kAcceptedFormats = "PNG, JPEG, BMP, TGA, TIFF or PNM";

// The format's name as users know it ("PNG", ...).
const char* FormatName(PictureFormat format);

// The bytes of a whole file and the most pixels a picture may have.
struct ProbeInput {
    const unsigned char* bytes;
    std::size_t size;
    std::uint64_t pixelLimit;
};

// Recognises the format of the bytes by their start and checks the header, in
// this order: dimensions above 0, the pixels against the limit, then (for
// uncompressed pixels: BMP, TGA, binary PNM; run-length packets: TGA; ASCII
// PNM at 2 bytes a sample) that the file holds all the pixels it declares.
// False with a reason that reads after the file's name ("is truncated: ...").
bool ProbePicture(const ProbeInput& in, PictureHeader& header, std::string& why);

// One reader per format, for bytes already known to start like that format.
bool ProbePng(const ProbeInput& in, PictureHeader& header, std::string& why);
bool ProbeJpeg(const ProbeInput& in, PictureHeader& header, std::string& why);
bool ProbeBmp(const ProbeInput& in, PictureHeader& header, std::string& why);
bool ProbeTga(const ProbeInput& in, PictureHeader& header, std::string& why);
bool ProbeTiff(const ProbeInput& in, PictureHeader& header, std::string& why);
bool ProbePnm(const ProbeInput& in, PictureHeader& header, std::string& why);

} // namespace Quorvant
