#pragma once
// A second look at a TIFF file through libtiff itself, the reader DevIL hands
// TIFF files to: the sizes libtiff will decode are checked against the pixel
// limit, since a damaged directory can make libtiff read other sizes than a
// plain walk of the header finds.
#include <cstdint>
#include <string>

namespace Quorvant {

// True when every page libtiff finds in the file has a size above 0 and all of
// them together stay within limit pixels; otherwise false with why set.
bool CheckTiffPages(const char* path, std::uint64_t limit, std::string& why);

} // namespace Quorvant
