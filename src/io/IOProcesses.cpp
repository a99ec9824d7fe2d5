#include "io/IOProcesses.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "image/Image.h"
#include "io/FileDialog.h"
#include "io/ImageFile.h"
#include "io/MemoryPicture.h"
#include "io/WideMemoryPicture.h"
#include "kernels/color/BytePictures.h"
#include "kernels/color/PixelOps.h"
#include "platform/Diagnostics.h"
#include "platform/FixedDiagnostics.h"

namespace Quorvant {

namespace {

const char* LoadFailureReason(FileResult result)
{
    switch (result) {
    case fr_file_not_found: return "File not found.";
    case fr_unsupported: return "Format or sub-format not supported.";
    case fr_out_of_memory: return "Out of Memory.s";
    default: return "";
    }
}

const char* SaveFailureReason(FileResult result)
{
    switch (result) {
    case fr_file_not_found: return "File not found.";
    case fr_unsupported: return "Format or sub-format not supported.";
    case fr_out_of_memory: return "Out of Memory.";
    default: return "";
    }
}

} // namespace

// ---------------------------------------------------------------------------
// LoadProcess

constinit const LoadParameterTable kLoadParameters = {
    .reload = {"Reload", true, "Load the image again from disk. This will generally reset the entire filter framework.",
               ParamKind::button},
    .swapRedBlue = {"SwapRedBlue", true,
                    "Set to true if you want to swap the red and blur color channel when loading images."},
};

LoadProcess::LoadProcess()
    : Process("LoadProcess"), reload_(Declare(this, kLoadParameters.reload)),
      swapRedBlue_(Declare(this, kLoadParameters.swapRedBlue))
{
    parameters = {reload_.get(), swapRedBlue_.get()};
    imagePath = Fixed::kInitialPicturePath;
    CreateDeclaredImages();
}

LoadProcess::~LoadProcess() = default;

void LoadProcess::SetImagePath(const char* path)
{
    memoryPicture.reset();
    if (path) {
        imagePath = path;
        return;
    }
    char chosen[260];
    ChooseImageFile(chosen); // empty when the user cancels
    imagePath = chosen;
}

void LoadProcess::SetMemoryPicture(MemoryPicture picture)
{
    memoryPicture = std::make_unique<MemoryPicture>(std::move(picture));
}

bool LoadProcess::ExecuteFromMemory(Image& lab, bool bgrOrder)
{
    Image source("rgb2labConversionSource", ct_rgb);
    try {
        if (memoryPicture->bitsPerSample == 16) {
            Print("LoadProcess::Execute: Picture from memory loaded successfully (48 bpp, %u x %u)\n",
                  memoryPicture->width, memoryPicture->height);
            ConvertWideMemoryPicture(*memoryPicture, bgrOrder, lab);
            return true;
        }
        PictureBytes swapped;
        if (!bgrOrder)
            swapped = SwappedRedBlue(*memoryPicture);
        unsigned char* pixels = bgrOrder ? memoryPicture->pixels.data() : swapped.data();
        source.Wrap(memoryPicture->width, memoryPicture->height, 3, Image::t_byte, memoryPicture->stride, pixels,
                    ct_rgb);
        Print("LoadProcess::Execute: Picture from memory loaded successfully (24 bpp, %u x %u)\n", source.width,
              source.height);
        ConvertBgrToLab(source, lab);
    } catch (const std::bad_alloc&) {
        Print("LoadProcess::Execute: Could not convert the picture from memory: out of memory\n");
        return false;
    }
    return true;
}

bool LoadProcess::Execute()
{
    Print("%-10s: Processing...\n", name.c_str());
    Image* lab = GetImage("Lab");
    if (!lab) {
        ReportFailure("img", Fixed::kLoadHasImage);
        return false;
    }

    // A byte view of the decoded buffer; the buffer itself is freed here.
    Image source("rgb2labConversionSource", ct_rgb);
    source.borrowed = true;
    const bool bgrOrder = swapRedBlue_();
    if (memoryPicture)
        return ExecuteFromMemory(*lab, bgrOrder);

    FileResult result = LoadImageFile(imagePath.c_str(), source.width, source.height, source.stride, source.nChannels,
                                      source.data, bgrOrder);
    if (result == fr_ok) {
        Print("LoadProcess::Execute: Image '%s' loaded successfully (%u bpp, %u x %u)\n", imagePath.c_str(),
              8u * source.nChannels, source.width, source.height);
        try {
            ConvertBgrToLab(source, *lab);
        } catch (const std::bad_alloc&) {
            result = fr_out_of_memory;
        }
        std::free(source.data);
        source.data = nullptr;
    }
    if (result != fr_ok) {
        const std::string text = "LoadProcess::Execute: Could not load '" + imagePath +
                                 "', Reason: " + LoadFailureReason(result) + "'... Cannot continue";
        Print("%s\nTry loading a different image\n", text.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// CopyOutProcess

CopyOutProcess::CopyOutProcess() : Process("CopyOutProcess") {}

CopyOutProcess::~CopyOutProcess() = default;

void CopyOutProcess::SetCallback(CopyOutCallback callback_, std::uintptr_t userValue_)
{
    callback = callback_;
    userValue = userValue_;
}

namespace {
const Image* FirstImageOfInput(const Process* stage)
{
    const Process* input = stage->inputs.empty() ? nullptr : stage->inputs[0];
    return input && !input->images.empty() ? input->images[0] : nullptr;
}

// The sources FetchOutput converts into display bytes.
bool Displayable(const Image* source)
{
    if (!source)
        return false;
    return (source->format == Image::t_float && (source->colorTag == ct_lightness || source->colorTag == ct_lab)) ||
           (source->format == Image::t_byte && source->colorTag == ct_rgb);
}
} // namespace

bool CopyOutProcess::FetchOutput(Image& destination)
{
    Process* input = inputs.empty() ? nullptr : inputs[0];
    if (!input || input->images.empty() || !input->images[0]) {
        ReportFailure("src", Fixed::kCopyOutHasSource);
        return false;
    }
    const Image& source = *input->images[0];
    try {
        // A Lab picture the stage above left to be computed comes as bytes
        // straight from it; any other is completed first.
        if (source.colorTag == ct_lab && source.format == Image::t_float && input->RenderBgrPicture(destination))
            return true;
        input->CompleteImages();
        if (source.colorTag == ct_lightness && source.format == Image::t_float) {
            // A grey picture, shown as every stage's lightness image is.
            LightnessToGreyPicture(destination, source);
        } else if (source.colorTag == ct_lab && source.format == Image::t_float) {
            ConvertLabToBgr(source, destination);
        } else if (source.colorTag == ct_rgb && source.format == Image::t_byte) {
            destination.Allocate(Image::t_byte, source.nChannels, source.width, source.height, nullptr);
            CopyRows(source.data, source.stride, destination.data, destination.stride,
                     static_cast<std::size_t>(source.nChannels) * source.width, source.height, false);
            destination.colorTag = source.colorTag;
        }
    } catch (const std::bad_alloc&) {
        Print("CopyOutProcess::FetchOutput: Out of Memory.\n");
        return false;
    }
    return true;
}

bool CopyOutProcess::Execute()
{
    Print("%-10s: Processing...\n", name.c_str());
    if (!callback) {
        Print("CopyOutProcess::Execute: Callback function not set. Use 'SetCallback'\n");
        return false;
    }
    // The picture buffer is kept between waves. A source that FetchOutput
    // does not convert hands an empty picture, as a fresh one would be. A
    // wave the host starts from inside its callback gets a picture of its own,
    // so the one the outer call still reads is left as it is.
    Image own("unspecified", ct_rgb);
    Image& picture = handingOver_ ? own : picture_;
    if (!Displayable(FirstImageOfInput(this)))
        picture.Wrap(0, 0, 0, Image::t_byte, 0, nullptr, ct_rgb);
    if (!FetchOutput(picture))
        return false;
    const bool outer = !handingOver_;
    handingOver_ = true;
    callback(static_cast<int>(picture.width), static_cast<int>(picture.height), picture.data, picture.stride,
             picture.nChannels, userValue);
    if (outer)
        handingOver_ = false;
    return true;
}

bool CopyOutProcess::SaveImage(const char* path)
{
    Image picture("unspecified", ct_rgb);
    if (!FetchOutput(picture))
        return false;
    const char* target = path ? path : "";
    const FileResult result = SaveImageFile(path, picture);
    if (result != fr_ok) {
        const std::string text = std::string("CopyOutProcess::SaveImage: Could not save '") + target +
                                 "', Reason: " + SaveFailureReason(result) + "'... Cannot continue";
        Print("%s\n", text.c_str());
        return false;
    }
    Print("CopyOutProcess::SaveImage: Saved '%s' successfully\n", target);
    return true;
}

} // namespace Quorvant
