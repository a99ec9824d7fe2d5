#pragma once
// The pictures the speed comparison runs on: 8-bit blue-green-red pixels of
// any size, tiled from one photo.
#include <cstdint>
#include <string>
#include <vector>

namespace QuorvantSpeed {

struct BgrPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0; // bytes per row: 3 * width, no padding
    std::vector<unsigned char> bytes;
};

// Tiles the photo at path into a width x height picture: tile k along an axis
// reads the photo forwards when k is even and backwards when it is odd, so
// the tiles meet without a seam and no pixel is scaled or invented; the last
// tile of each axis is cut. A real photograph keeps the bilateral range
// weights as varied as in use, which a synthetic picture would not.
// Needs the image library started (an engine does that). False, with one
// line in error, when the photo cannot be read.
bool TilePhoto(const std::string& path, std::uint32_t width, std::uint32_t height, BgrPicture& picture,
               std::string& error);

} // namespace QuorvantSpeed
