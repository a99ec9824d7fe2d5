#pragma once
// Reading single tags of the first directory of a TIFF file: bounded by the
// bytes given, any damage gives "not found".
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvant {

constexpr std::uint16_t kTiffIccProfileTag = 34675;

// The value bytes of a tag of type BYTE or UNDEFINED; false when absent.
bool TiffFirstPageBytes(const unsigned char* bytes, std::size_t size, std::uint16_t tag,
                        std::vector<unsigned char>& value);

} // namespace quorvant
