#pragma once
// The colour profiles of the picture layer: the compact sRGB profile its
// colour outputs are tagged with, and the test that tells an embedded profile
// which already is sRGB (the layer's own tag, libvips', ghostscript's, HP's
// and the other matrix sRGB profiles in the wild) from one whose pixels need
// converting (Display P3, Adobe RGB, gamma 2.2 ...).
#include <cstddef>
#include <vector>

namespace quorvant {

// Little CMS's sRGB profile (about 600 bytes, where libvips' own is 7 KB)
// with a fixed creation date, so that outputs stay byte for byte the same
// from run to run; empty if it cannot be made.
const std::vector<unsigned char>& SrgbProfile();

// True when converting pixels from the RGB profile given to libvips' sRGB
// (perceptual intent, as the decoder converts) moves no sample of a 17 x 17 x
// 17 grid of 16-bit colours by more than 2/255 of its range: the conversion
// would only add rounding, so the picture is taken as it is stored. False for
// any other profile, for grey or CMYK profiles and for bytes Little CMS does
// not read. Thread-safe; each distinct profile is measured once.
bool ProfileIsSrgb(const unsigned char* data, std::size_t size);

} // namespace quorvant
