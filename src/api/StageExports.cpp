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
#include "kernels/color/PixelOps.h"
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

int Switch(const char* stageName, bool on)
{
    Process* stage = FindProcess(stageName);
    if (!stage)
        return 0;
    if (on)
        stage->Activate(true, nullptr);
    else
        stage->Deactivate(true, nullptr);
    return 1;
}

int LoadFile(const char* path)
{
    LoadProcess* load = Stages().load;
    if (!load)
        return 0;
    load->SetImagePath(path);
    Parameter* reload = FindParameter(kLoadParameters.reload.name);
    if (!reload)
        return 0;
    SetFromText("1", reload, reload->type, true);
    return load->valid ? 1 : 0;
}

int SaveFile(const char* path)
{
    CopyOutProcess* copyOut = Stages().copyOut;
    return copyOut && path && copyOut->SaveImage(path) ? 1 : 0;
}

int CopyLastError(char* buffer, int size)
{
    const std::string& text = LastImageFileError();
    if (!buffer || size <= 0)
        return 0;
    const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size - 1));
    text.copy(buffer, copied);
    buffer[copied] = '\0';
    return text.empty() ? 0 : 1;
}

int SetCallback(qvtCopyOutCallback fn, uintptr_t user)
{
    CopyOutProcess* copyOut = Stages().copyOut;
    if (!copyOut)
        return 0;
    copyOut->SetCallback(fn, user);
    return 1;
}

int HandImage(const char* stageName, unsigned int index, qvtCopyOutCallback fn, uintptr_t user)
{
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
}

int ClipImage(const char* stageName, unsigned int index)
{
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
}

int ImageSize(int* width, int* height, int* bytesPerPixel)
{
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
}

int HasImage()
{
    const Image* image = LoadedImage();
    return image && static_cast<std::int32_t>(image->width) > 0 && static_cast<std::int32_t>(image->height) > 0 ? 1 : 0;
}

} // namespace

extern "C" {

QVT_API int qvtLoadImage(const char* path)
{
    return Guard([&] { return LoadFile(path); });
}
QVT_API int qvtEngineLoadImage(qvtEngine* e, const char* path)
{
    return GuardEngine(e, [&] { return LoadFile(path); });
}

QVT_API int qvtSaveImage(const char* path)
{
    return Guard([&] { return SaveFile(path); });
}
QVT_API int qvtEngineSaveImage(qvtEngine* e, const char* path)
{
    return GuardEngine(e, [&] { return SaveFile(path); });
}

QVT_API int qvtSetPixelLimit(uint64_t pixels)
{
    return Guard([&] { return SetPixelLimit(pixels) ? 1 : 0; });
}
QVT_API int qvtEngineSetPixelLimit(qvtEngine* e, uint64_t pixels)
{
    return GuardEngine(e, [&] { return SetPixelLimit(pixels) ? 1 : 0; });
}

QVT_API int qvtGetLastError(char* buffer, int size)
{
    return Guard([&] { return CopyLastError(buffer, size); });
}
QVT_API int qvtEngineGetLastError(qvtEngine* e, char* buffer, int size)
{
    return GuardEngine(e, [&] { return CopyLastError(buffer, size); });
}

QVT_API int qvtSetCopyOutFn(qvtCopyOutCallback fn, uintptr_t user)
{
    return Guard([&] { return SetCallback(fn, user); });
}
QVT_API int qvtEngineSetCopyOutFn(qvtEngine* e, qvtCopyOutCallback fn, uintptr_t user)
{
    return GuardEngine(e, [&] { return SetCallback(fn, user); });
}

QVT_API int qvtGetImageViaCallback(const char* stage, unsigned int index, qvtCopyOutCallback fn, uintptr_t user)
{
    return Guard([&] { return HandImage(stage, index, fn, user); });
}
QVT_API int qvtEngineGetImageViaCallback(qvtEngine* e, const char* stage, unsigned int index, qvtCopyOutCallback fn,
                                         uintptr_t user)
{
    return GuardEngine(e, [&] { return HandImage(stage, index, fn, user); });
}

QVT_API int qvtCopyToClip(const char* stage, unsigned int index)
{
    return Guard([&] { return ClipImage(stage, index); });
}
QVT_API int qvtEngineCopyToClip(qvtEngine* e, const char* stage, unsigned int index)
{
    return GuardEngine(e, [&] { return ClipImage(stage, index); });
}

QVT_API int qvtGetImageSize(int* width, int* height, int* bytesPerPixel)
{
    return Guard([&] { return ImageSize(width, height, bytesPerPixel); });
}
QVT_API int qvtEngineGetImageSize(qvtEngine* e, int* width, int* height, int* bytesPerPixel)
{
    return GuardEngine(e, [&] { return ImageSize(width, height, bytesPerPixel); });
}

QVT_API int qvtImageLoaded(void)
{
    return Guard([&] { return HasImage(); });
}
QVT_API int qvtEngineImageLoaded(qvtEngine* e)
{
    return GuardEngine(e, [&] { return HasImage(); });
}

QVT_API int qvtActivate(const char* stage)
{
    return Guard([&] { return Switch(stage, true); });
}
QVT_API int qvtEngineActivate(qvtEngine* e, const char* stage)
{
    return GuardEngine(e, [&] { return Switch(stage, true); });
}

QVT_API int qvtDeactivate(const char* stage)
{
    return Guard([&] { return Switch(stage, false); });
}
QVT_API int qvtEngineDeactivate(qvtEngine* e, const char* stage)
{
    return GuardEngine(e, [&] { return Switch(stage, false); });
}

QVT_API int qvtActivation(const char* stage, int on)
{
    return Guard([&] { return Switch(stage, (on & 0xFF) != 0); });
}
QVT_API int qvtEngineActivation(qvtEngine* e, const char* stage, int on)
{
    return GuardEngine(e, [&] { return Switch(stage, (on & 0xFF) != 0); });
}

} // extern "C"
