#pragma once
// The steps the engine's picture reader and the command's share once a file
// has passed its header checks (ImageProbe.h): decoding it into the bound
// DevIL image in the way that is safe for its format, and the checks of what
// DevIL decoded before any pixel is copied.
#include <cstdint>
#include <string>
#include <vector>

#include "io/ImageProbe.h"

namespace Quorvant {

// Decodes the probed file into the DevIL image bound now. A TIFF file is
// measured through libtiff and decoded from its file (path; from a private
// temporary copy of bytes when path is null), every other format from bytes,
// or from the header's rewritten bytes when it has them. False with the
// reason in why.
bool DecodeProbedPicture(const char* path, const std::vector<unsigned char>& bytes, const PictureHeader& header,
                         std::string& why);

// True when the bound image holds exactly width x height pixels of its
// declared layout, in one plane (DevIL's bytes a pixel count every sample's
// bytes, 2 each for 16-bit pictures).
bool BoundImageHoldsItsPixels(std::uint64_t width, std::uint64_t height);

// True when the bound palette picture only uses colours its palette holds;
// otherwise false with the reason in why.
bool BoundPaletteCoversIndices(std::uint64_t pixels, std::string& why);

} // namespace Quorvant
