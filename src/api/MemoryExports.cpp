// The exported load of a picture from memory: the host's pixels are checked
// and copied, made the load stage's source, and loaded the way qvtLoadImage
// loads a file.
#include "QuorvantEngine.h"
#include "api/MemoryLoad.h"

using namespace Quorvant;

static_assert(int{QVT_GREY} == int{ml_grey} && int{QVT_BGR} == int{ml_bgr} && int{QVT_RGB} == int{ml_rgb} &&
              int{QVT_BGRA} == int{ml_bgra} && int{QVT_RGBA} == int{ml_rgba});

namespace {

int LoadMemory(const unsigned char* pixels, int width, int height, int stride, int layout)
{
    return LoadMemoryPicture(pixels, width, height, stride, layout, CheckMemoryPicture, CopyMemoryPicture);
}

} // namespace

extern "C" {

QVT_API int qvtLoadImageFromMemory(const unsigned char* pixels, int width, int height, int stride, int layout)
{
    return Guard([&] { return LoadMemory(pixels, width, height, stride, layout); });
}
QVT_API int qvtEngineLoadImageFromMemory(qvtEngine* e, const unsigned char* pixels, int width, int height, int stride,
                                         int layout)
{
    return GuardEngine(e, [&] { return LoadMemory(pixels, width, height, stride, layout); });
}

} // extern "C"
