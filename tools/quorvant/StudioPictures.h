#pragma once
// Picture files for the studio, through DevIL: what an upload holds, scaled
// copies for the live view, and BMP encoding of the images shown in the page.
#include <string>
#include <vector>

namespace quorvant {

// The file extension (".png", ".jpg", ...) for the format of a picture held
// in memory, judged from its bytes; empty when DevIL does not recognise it.
std::string PictureExtension(const std::string& bytes);

// Reads a picture file to learn its size; false with a reason in why.
bool ProbePicture(const std::string& path, int& width, int& height, std::string& why);

// Writes a copy of a picture scaled to width x height (PNG); false with a reason.
bool WriteScaledPicture(const std::string& source, const std::string& target, int width, int height,
                        std::string& why);

// The size a photo of width x height is shown at so that it has at most
// megapixels (unchanged when it already fits, or when megapixels is 0).
void PreviewSize(int width, int height, double megapixels, int& previewWidth, int& previewHeight);

// A 24-bit BMP file of an image given as rows top first with 1, 3 (blue,
// green, red) or 4 channels; empty for an empty image.
std::string EncodeBmp(int width, int height, const unsigned char* pixels, int stride, int channels);

} // namespace quorvant
