#pragma once
// Colour profiles: the ICC profile a picture file embeds (PNG iCCP, JPEG APP2
// ICC_PROFILE segments, the TIFF tag), the conversion of the picture's colour
// to sRGB with Little CMS, and the sRGB profile outputs are tagged with.
#include <cstddef>
#include <string>
#include <vector>

#include "Picture.h"
#include "io/ImageProbe.h"

namespace quorvant {

// The embedded profile's bytes, empty when the file has none (or only a
// damaged one).
std::vector<unsigned char> EmbeddedProfile(const unsigned char* bytes, std::size_t size,
                                           Quorvant::PictureFormat format);

// Converts the colour of picture (3 channels, 8 or 16 bits) from the profile
// to sRGB, perceptual intent. A profile that renders like sRGB leaves the
// pixels untouched (converted false). False with a reason for a profile Little
// CMS cannot read or one that is not an RGB profile; picture is then as it was.
bool ConvertToSrgb(Picture& picture, const std::vector<unsigned char>& profile, bool& converted, std::string& why);

// The ICC bytes of Little CMS's sRGB profile, made once.
const std::vector<unsigned char>& SrgbProfile();

} // namespace quorvant
