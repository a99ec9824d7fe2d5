#pragma once
// Writes 8-bit blue-green-red (or grey) pixels to an image file; the format
// follows the extension. Used for stage images, which the engine hands out
// only through its callback. Like the engine's own saving, the picture is
// encoded in memory and replaces the file only once completely written.
#include <string>

namespace quorvant {

// False with a reason in why when DevIL cannot encode the picture or the file
// cannot be written (an existing file is then left as it was).
bool WritePicture(const std::string& path, int width, int height, const unsigned char* pixels, int stride,
                  int channels, std::string& why);

} // namespace quorvant
