#pragma once
// Pictures a host hands over in memory with 16-bit samples: the check of
// their description, the copy into the load stage's source and its
// conversion to Lab, which keeps every bit of the samples.
#include <cstdint>
#include <string>

#include "io/MemoryPicture.h"

namespace Quorvant {

class Image;

// Empty when the arguments describe a 16-bit picture the engine can hold
// (layouts as for 8 bits, stride in bytes, even); otherwise one line saying
// what is wrong with them. The pixels are not read.
std::string CheckWideMemoryPicture(const std::uint16_t* pixels, int width, int height, int stride, int layout);

// Copies checked pixels into a MemoryPicture of 16 bits a sample: grey becomes
// three equal channels, red-first layouts are reordered, alpha is dropped.
// Throws std::bad_alloc.
MemoryPicture CopyWideMemoryPicture(const std::uint16_t* pixels, int width, int height, int stride, int layout);

// Converts a 16-bit MemoryPicture into lab; red and blue are exchanged first
// unless bgrOrder is set (SwapRedBlue). Throws std::bad_alloc.
void ConvertWideMemoryPicture(const MemoryPicture& picture, bool bgrOrder, Image& lab);

} // namespace Quorvant
