#pragma once
// Picture files for the studio, through the hosts' picture layer (the one
// the command reads with): what an upload holds, photos decoded upright in
// sRGB with the engine's limits, scaled copies for the live view, and BMP
// encoding of the images shown in the page.
#include <string>
#include <vector>

#include "EngineApi.h"
#include "Picture.h"

namespace quorvant {

// The file extension (".png", ".jpg", ...) for the format of a picture held
// in memory, judged from its bytes; empty when no decoder takes it.
std::string PictureExtension(const std::string& bytes);

// Reads a photo as the command reads its inputs; false with a reason that
// reads after the file's name.
bool ReadPhoto(const std::string& path, Picture& picture, std::string& why);

// Writes picture scaled to width x height as a TIFF at its depth (a format
// that holds any side length, unlike PNG's writer); false with a reason.
bool WriteScaledPicture(Picture picture, const std::string& target, int width, int height, std::string& why);

// Reads a photo (a view copy or the original) and loads it into the engine
// from memory, handing its metadata to metadata when given; false with a
// reason.
bool LoadPhotoIntoEngine(const EngineApi& api, const std::string& path, std::string& why,
                         PictureMetadata* metadata = nullptr);

// The size a photo of width x height is shown at so that it has at most
// megapixels (unchanged when it already fits, or when megapixels is 0).
void PreviewSize(int width, int height, double megapixels, int& previewWidth, int& previewHeight);

// A 24-bit BMP file of an image given as rows top first with 1, 3 (blue,
// green, red) or 4 channels; empty for an empty image.
std::string EncodeBmp(int width, int height, const unsigned char* pixels, int stride, int channels);

} // namespace quorvant
