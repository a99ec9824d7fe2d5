#pragma once
// Putting an image on the clipboard as a 32-bit bitmap.

namespace Quorvant {

class Image;

// Puts the image (1, 3 or 4 channels; Lab and float images are converted to
// display bytes first) on the clipboard. True when the clipboard was opened
// and emptied and the bitmap was offered, even if the offer or the closing
// reported an error (those are printed); false otherwise.
bool CopyToClipboard(const Image& image);

} // namespace Quorvant
