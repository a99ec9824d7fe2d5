#include "io/FileDialog.h"

#include <cstdlib>
#include <cstring>

#include "platform/OpenFileDialog.h"

namespace Quorvant {

namespace {

constexpr std::size_t kPathBuffer = 260;
constexpr std::size_t kDialogBuffer = 10000;

// Pairs of shown text and patterns; the literal's own terminator ends the list
// with an empty string.
constexpr char kImageFilter[] =
    "All Image Files\0*.bmp;*.dib;*.jpeg;*.jpg;*.jpe;*.png;*.tiff;*.tif;*.sr;*.ras;*.pbm;*.pgm;*.ppm\0"
    "Windows bitmap (*.bmp;*.dib)\0*.bmp;*.dib\0"
    "JPEG files (*.jpeg;*.jpg;*.jpe)\0*.jpeg;*.jpg;*.jpe\0"
    "Portable Network Graphics files (*.png)\0*.png\0"
    "TIFF Files (*.tiff;*.tif)\0*.tif;*.tiff\0"
    "Portable image format (*.pbm;*.pgm;*.ppm)\0*.pbm;*.pgm;*.ppm\0"
    "Sun raster files (*.sr;*.ras)\0*.sr;*.ras\0"
    "Any file (*.*)\0*.*\0";

} // namespace

bool ChooseImageFile(char buffer[260])
{
    buffer[0] = '\0';
    char* file = static_cast<char*>(std::calloc(kDialogBuffer, 1));
    if (!file)
        return false;

    OpenFileRequest request;
    request.title = "Open picture...";
    request.filter = kImageFilter;
    request.filterIndex = 0;
    request.file = file;
    request.maxFile = kDialogBuffer;
    request.flags = ofd_hide_read_only | ofd_allow_multi_select | ofd_path_must_exist | ofd_file_must_exist |
                    ofd_explorer | ofd_enable_sizing;

    bool chosen = false;
    if (ShowOpenFileDialog(request)) {
        // The first string of the dialog's buffer: the file, or the folder
        // alone when several files were chosen.
        const std::size_t length = ::strnlen(file, kDialogBuffer);
        if (length < kPathBuffer) {
            std::memcpy(buffer, file, length + 1);
            chosen = true;
        }
    }
    std::free(file);
    return chosen;
}

} // namespace Quorvant
