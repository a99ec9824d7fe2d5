#pragma once
// PNG pixel data deflated on several threads at once. The rows (filtered
// already) are cut into bands that are deflated independently, each primed
// with the 32 KB before it as its dictionary, and joined into one zlib stream,
// as parallel gzip does: every band but the last ends on a byte boundary with
// an empty stored block, the last one closes the stream, and the Adler-32 of
// the whole is combined from the bands'. Any inflater reads it as one stream.
#include <cstddef>
#include <string>
#include <vector>

namespace quorvant {

// Deflates size bytes into a zlib stream at zlib's level (1 to 9) on up to
// threads threads; false with the reason when memory runs out.
bool DeflateInBands(const unsigned char* data, std::size_t size, int level, int threads,
                    std::vector<unsigned char>& stream, std::string& why);

// Replaces the IDAT chunks of a PNG whose pixel data is stored uncompressed
// (written at zlib level 0, its rows filtered) by the same data deflated with
// DeflateInBands; every other chunk stays as it is, in its place. False with
// the reason when the file is not such a PNG or memory runs out (png is then
// unchanged).
bool CompressPngPixels(std::vector<unsigned char>& png, int level, int threads, std::string& why);

} // namespace quorvant
