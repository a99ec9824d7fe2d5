#include "io/Clipboard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "image/Image.h"
#include "io/ImageFile.h"
#include "kernels/color/BytePictures.h"
#include "kernels/color/PixelOps.h"
#include "platform/SystemClipboard.h"

namespace Quorvant {

bool CopyToClipboard(const Image& image)
{
    if (image.nChannels != 1 && image.nChannels != 3 && image.nChannels != 4)
        return false;
    if (!OpenClipboard()) {
        PrintLastSystemError();
        return false;
    }
    if (!EmptyClipboard()) {
        PrintLastSystemError();
        CloseClipboard();
        return false;
    }

    // The image as display bytes; 8-bit colour is read in place.
    Image display("unspecified", ct_rgb);
    try {
        if (image.format == Image::t_byte && image.colorTag == ct_rgb)
            display.ShareData(image);
        else
            MakeDisplayImage(image, display);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        PrintLastSystemError();
        CloseClipboard();
        return false;
    }

    const std::uint32_t width = display.width;
    const std::uint32_t height = display.height;
    BitmapRecord record;
    record.bmType = 0;
    record.bmWidth = static_cast<std::int32_t>(width);
    record.bmHeight = static_cast<std::int32_t>(height);
    record.bmWidthBytes = static_cast<std::int32_t>((width + width % 2) * 4);
    record.bmPlanes = 1;
    record.bmBitsPixel = 32;
    // Zeroed, so that the unused byte of each pixel and the extra pixel of an
    // odd-width row are 0.
    const std::size_t blockBytes = static_cast<std::size_t>(record.bmWidthBytes) * height;
    unsigned char* block = static_cast<unsigned char*>(std::calloc(blockBytes ? blockBytes : 1, 1));
    if (!block) {
        errno = ENOMEM;
        PrintLastSystemError();
        CloseClipboard();
        return false;
    }
    record.bmBits = block;

    DisplayToBitmap(display.data, display.stride, display.nChannels, width, height, block, record.bmWidthBytes);

    BitmapHandle bitmap = CreateBitmapIndirect(record);
    if (!SetClipboardBitmap(bitmap)) {
        // Refused: the clipboard did not take the bitmap, so it is ours to free.
        PrintLastSystemError();
        DeleteBitmap(bitmap);
    }
    if (!CloseClipboard())
        PrintLastSystemError();
    std::free(block);
    return true;
}

} // namespace Quorvant
