#include "TiffTags.h"

namespace quorvant {

namespace {

struct TiffReader {
    const unsigned char* bytes;
    std::size_t size;
    bool little;

    std::uint16_t U16(std::size_t at) const
    {
        return little ? static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8)
                      : static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
    }
    std::uint32_t U32(std::size_t at) const
    {
        return little ? static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                            static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                            static_cast<std::uint32_t>(bytes[at + 3]) << 24
                      : static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
                            static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
    }
};

// The directory entry of tag in the first directory: its offset in bytes.
bool FindEntry(const unsigned char* bytes, std::size_t size, std::uint16_t tag, TiffReader& reader, std::size_t& entry)
{
    if (size < 8)
        return false;
    const bool little = bytes[0] == 'I' && bytes[1] == 'I';
    if (!little && !(bytes[0] == 'M' && bytes[1] == 'M'))
        return false;
    reader = {bytes, size, little};
    if (reader.U16(2) != 42)
        return false;
    const std::size_t directory = reader.U32(4);
    if (directory > size - 2 || directory < 8)
        return false;
    const std::size_t count = reader.U16(directory);
    if (count * 12 > size - directory - 2)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = directory + 2 + 12 * i;
        if (reader.U16(at) == tag) {
            entry = at;
            return true;
        }
    }
    return false;
}

} // namespace

bool TiffFirstPageBytes(const unsigned char* bytes, std::size_t size, std::uint16_t tag,
                        std::vector<unsigned char>& value)
{
    TiffReader r{};
    std::size_t entry = 0;
    if (!FindEntry(bytes, size, tag, r, entry))
        return false;
    const std::uint16_t type = r.U16(entry + 2);
    if (type != 1 && type != 7) // BYTE, UNDEFINED
        return false;
    const std::size_t count = r.U32(entry + 4);
    const std::size_t offset = count <= 4 ? entry + 8 : r.U32(entry + 8);
    if (offset > size || count > size - offset)
        return false;
    value.assign(bytes + offset, bytes + offset + count);
    return true;
}

} // namespace quorvant
