// The exported hand-out of a stage's image as the engine holds it: its float
// samples (Lab, lightness or other floats), unconverted, for hosts that work
// on them further.
#include "QuorvantEngine.h"
#include "api/ExportGuard.h"
#include "api/Library.h"
#include "framework/Process.h"
#include "image/Image.h"
#include "io/IOProcesses.h"

using namespace Quorvant;

namespace {

int HandFloatImage(const char* stageName, unsigned int index, qvtCopyOutFloatCallback fn, uintptr_t user)
{
    if (!fn || !stageName)
        return 0;
    Process* stage = FindProcess(stageName);
    if (!stage)
        return 0;
    const Image* image = nullptr;
    if (stage == Stages().copyOut) {
        // The final picture's floats are those the copy-out converts: its input's first image.
        Process* input = stage->inputs.empty() ? nullptr : stage->inputs[0];
        if (input)
            input->CompleteImages();
        image = input && !input->images.empty() ? input->images[0] : nullptr;
    } else {
        if (index < stage->images.size())
            stage->CompleteImages();
        image = index < stage->images.size() ? stage->images[index] : nullptr;
    }
    if (!image || !image->data || image->format != Image::t_float || image->width == 0 || image->height == 0)
        return 0;
    fn(static_cast<int>(image->width), static_cast<int>(image->height), reinterpret_cast<const float*>(image->data),
       image->stride, image->nChannels, user);
    return 1;
}

} // namespace

extern "C" {

QVT_API int qvtGetImageFloatViaCallback(const char* stage, unsigned int index, qvtCopyOutFloatCallback fn,
                                        uintptr_t user)
{
    return Guard([&] { return HandFloatImage(stage, index, fn, user); });
}
QVT_API int qvtEngineGetImageFloatViaCallback(qvtEngine* e, const char* stage, unsigned int index,
                                              qvtCopyOutFloatCallback fn, uintptr_t user)
{
    return GuardEngine(e, [&] { return HandFloatImage(stage, index, fn, user); });
}

} // extern "C"
