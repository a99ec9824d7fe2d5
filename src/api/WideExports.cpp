// The exported functions for pictures of 16 bits a sample: a load from
// memory that keeps every bit on its way into Lab, and stage images handed
// out in 16 bits, converted from the engine's floats without passing
// through 8 bits.
#include <new>
#include <string>
#include <type_traits>

#include "QuorvantEngine.h"
#include "api/ExportGuard.h"
#include "api/Library.h"
#include "api/MemoryLoad.h"
#include "framework/Process.h"
#include "image/Image.h"
#include "io/IOProcesses.h"
#include "io/WideMemoryPicture.h"
#include "kernels/color/WidePixelOps.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"

using namespace Quorvant;

namespace {

int LoadMemory16(const uint16_t* pixels, int width, int height, int stride, int layout)
{
    return LoadMemoryPicture(pixels, width, height, stride, layout, CheckWideMemoryPicture, CopyWideMemoryPicture);
}

int HandImage16(const char* stageName, unsigned int index, qvtCopyOut16Callback fn, uintptr_t user)
{
    if (!fn || !stageName)
        return 0;
    Process* stage = FindProcess(stageName);
    if (!stage)
        return 0;
    const Image* image = nullptr;
    bool final = false;
    if (stage == Stages().copyOut) {
        Process* input = stage->inputs.empty() ? nullptr : stage->inputs[0];
        if (input)
            input->CompleteImages();
        image = input && !input->images.empty() ? input->images[0] : nullptr;
        final = true;
    } else {
        if (index < stage->images.size())
            stage->CompleteImages();
        image = index < stage->images.size() ? stage->images[index] : nullptr;
    }
    if (!image)
        return 0;
    WidePicture wide;
    try {
        if (!(final ? MakeWideFinalPicture(*image, wide) : MakeWideImage(*image, wide)))
            return 0;
    } catch (const std::bad_alloc&) {
        Print("%s: no memory for a 16-bit copy of %u x %u pixels\n", ExportName(), image->width, image->height);
        return 0;
    }
    fn(static_cast<int>(wide.width), static_cast<int>(wide.height), wide.samples.data(),
       static_cast<int>(2u * wide.channels * wide.width), wide.channels, user);
    return 1;
}

} // namespace

extern "C" {

QVT_API int qvtLoadImageFromMemory16(const uint16_t* pixels, int width, int height, int stride, int layout)
{
    return Guard([&] { return LoadMemory16(pixels, width, height, stride, layout); });
}
QVT_API int qvtEngineLoadImageFromMemory16(qvtEngine* e, const uint16_t* pixels, int width, int height, int stride,
                                           int layout)
{
    return GuardEngine(e, [&] { return LoadMemory16(pixels, width, height, stride, layout); });
}

QVT_API int qvtGetImage16ViaCallback(const char* stage, unsigned int index, qvtCopyOut16Callback fn, uintptr_t user)
{
    return Guard([&] { return HandImage16(stage, index, fn, user); });
}
QVT_API int qvtEngineGetImage16ViaCallback(qvtEngine* e, const char* stage, unsigned int index, qvtCopyOut16Callback fn,
                                           uintptr_t user)
{
    return GuardEngine(e, [&] { return HandImage16(stage, index, fn, user); });
}

} // extern "C"
