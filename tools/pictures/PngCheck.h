#pragma once
// A PNG's compressed pixel data measured before any decoder sees it: its
// IDAT stream is inflated into a small scratch buffer and counted, and a file
// whose stream holds more bytes than its declared rows need (a few kilobytes
// that inflate to gigabytes behind a small picture) is refused, without
// inflating more than the rows' size and one byte.
#include <cstddef>
#include <string>

namespace quorvant {

// True when bytes (a whole PNG file) is not such a file; false with the
// reason. Files whose chunks or stream cannot be followed pass: the decoder
// reports their damage itself.
bool PngDataFitsItsSize(const unsigned char* bytes, std::size_t size, std::string& why);

} // namespace quorvant
