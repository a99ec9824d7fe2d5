// Exported functions for pictures and stages.
#include <algorithm>
#include <string>

#include "api/ExportGuard.h"
#include "api/Library.h"
#include "framework/Process.h"
#include "image/Image.h"
#include "io/Clipboard.h"
#include "io/ImageFile.h"
#include "io/IOProcesses.h"
#include "io/PictureLimits.h"
#include "kernels/PixelOps.h"
#include "parameters/Parameter.h"
#include "QuorvantEngine.h"

#include <type_traits>

using namespace Quorvant;

// The copy-out stage's callback is the host's callback type, spelled in the
// engine without the public header.
static_assert(std::is_same_v<CopyOutCallback, qvtCopyOutCallback>);

namespace {

// The image at index of a stage, or null.
Image* StageImage(Process* stage, unsigned int index)
{
    if (index >= stage->images.size())
        return nullptr;
    stage->CompleteImages();
    return stage->images[index];
}

const Image* LoadedImage()
{
    LoadProcess* load = Stages().load;
    return load && !load->images.empty() ? load->images[0] : nullptr;
}

// where names the exported function for the guard.
int Switch(const char* stageName, bool on, const char* where = __builtin_FUNCTION())
{
    return Guard(
        [&] {
            Process* stage = FindProcess(stageName);
            if (!stage)
                return 0;
            if (on)
                stage->Activate(true, nullptr);
            else
                stage->Deactivate(true, nullptr);
            return 1;
        },
        where);
}

} // namespace

extern "C" {

QVT_API int qvtLoadImage(const char* path)
{
    return Guard([&] {
        LoadProcess* load = Stages().load;
        if (!load)
            return 0;
        load->SetImagePath(path);
        Parameter* reload = FindParameter(kLoadParameters.reload.name);
        if (!reload)
            return 0;
        SetFromText("1", reload, reload->type, true);
        return load->valid ? 1 : 0;
    });
}

QVT_API int qvtSaveImage(const char* path)
{
    return Guard([&] {
        CopyOutProcess* copyOut = Stages().copyOut;
        return copyOut && path && copyOut->SaveImage(path) ? 1 : 0;
    });
}

QVT_API int qvtSetPixelLimit(uint64_t pixels)
{
    return Guard([&] { return SetPixelLimit(pixels) ? 1 : 0; });
}

QVT_API int qvtGetLastError(char* buffer, int size)
{
    return Guard([&] {
        const std::string& text = LastImageFileError();
        if (!buffer || size <= 0)
            return 0;
        const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size - 1));
        text.copy(buffer, copied);
        buffer[copied] = '\0';
        return text.empty() ? 0 : 1;
    });
}

QVT_API int qvtSetCopyOutFn(qvtCopyOutCallback fn, uintptr_t user)
{
    return Guard([&] {
        CopyOutProcess* copyOut = Stages().copyOut;
        if (!copyOut)
            return 0;
        copyOut->SetCallback(fn, user);
        return 1;
    });
}

QVT_API int qvtGetImageViaCallback(const char* stageName, unsigned int index, qvtCopyOutCallback fn, uintptr_t user)
{
    return Guard([&] {
        if (!fn)
            return 0;
        Process* stage = FindProcess(stageName);
        if (!stage)
            return 0;
        Image display("unspecified", ct_rgb);
        Image fetched("unspecified", ct_rgb);
        if (stage == Stages().copyOut) {
            Stages().copyOut->FetchOutput(fetched); // a failure leaves an empty picture
            MakeDisplayImage(fetched, display);
        } else {
            const Image* image = StageImage(stage, index);
            if (!image)
                return 0;
            MakeDisplayImage(*image, display);
        }
        fn(static_cast<int>(display.width), static_cast<int>(display.height), display.data, display.stride,
           display.nChannels, user);
        return 1;
    });
}

QVT_API int qvtCopyToClip(const char* stageName, unsigned int index)
{
    return Guard([&] {
        Process* stage = FindProcess(stageName);
        if (!stage)
            return 0;
        if (stage == Stages().copyOut) {
            Image fetched("unspecified", ct_rgb);
            Stages().copyOut->FetchOutput(fetched);
            return CopyToClipboard(fetched) ? 1 : 0;
        }
        Image* image = StageImage(stage, index);
        return image && CopyToClipboard(*image) ? 1 : 0;
    });
}

QVT_API int qvtGetImageSize(int* width, int* height, int* bytesPerPixel)
{
    return Guard([&] {
        const Image* image = LoadedImage();
        if (!image)
            return 0;
        if (width)
            *width = static_cast<int>(image->width);
        if (height)
            *height = static_cast<int>(image->height);
        if (bytesPerPixel)
            *bytesPerPixel = static_cast<int>(image->nChannels * Image::BytesPerSample(image->format));
        return 1;
    });
}

QVT_API int qvtImageLoaded(void)
{
    return Guard([&] {
        const Image* image = LoadedImage();
        return image && static_cast<std::int32_t>(image->width) > 0 && static_cast<std::int32_t>(image->height) > 0
                   ? 1
                   : 0;
    });
}

QVT_API int qvtActivate(const char* stage) { return Switch(stage, true); }

QVT_API int qvtDeactivate(const char* stage) { return Switch(stage, false); }

QVT_API int qvtActivation(const char* stage, int on) { return Switch(stage, (on & 0xFF) != 0); }

} // extern "C"
