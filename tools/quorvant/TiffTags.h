#pragma once
// Reading single tags of a TIFF structure's first directory (a TIFF file, or
// the EXIF block of a JPEG or PNG): bounded by the bytes given, any damage
// gives "not found".
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvant {

constexpr std::uint16_t kTiffOrientationTag = 274;
constexpr std::uint16_t kTiffIccProfileTag = 34675;

// The value bytes of a tag of type BYTE or UNDEFINED; false when absent.
bool TiffFirstPageBytes(const unsigned char* bytes, std::size_t size, std::uint16_t tag,
                        std::vector<unsigned char>& value);
// The first value of a tag of type SHORT; false when absent.
bool TiffFirstPageShort(const unsigned char* bytes, std::size_t size, std::uint16_t tag, std::uint16_t& value);

} // namespace quorvant
