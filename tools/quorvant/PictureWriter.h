#pragma once
// Writes 8-bit blue-green-red (or grey) pixels to an image file; the format
// follows the extension. Used for stage images, which the engine hands out
// only through its callback.
#include <string>

namespace quorvant {

bool WritePicture(const std::string& path, int width, int height, const unsigned char* pixels, int stride,
                  int channels);

} // namespace quorvant
