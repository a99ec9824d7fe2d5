// The exported load of a picture from memory: the host's pixels are checked
// and copied, made the load stage's source, and loaded the way qvtLoadImage
// loads a file.
#include <new>
#include <string>

#include "QuorvantEngine.h"
#include "api/ExportGuard.h"
#include "api/Library.h"
#include "io/IOProcesses.h"
#include "io/MemoryPicture.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"

using namespace Quorvant;

static_assert(int{QVT_GREY} == int{ml_grey} && int{QVT_BGR} == int{ml_bgr} && int{QVT_RGB} == int{ml_rgb} &&
              int{QVT_BGRA} == int{ml_bgra} && int{QVT_RGBA} == int{ml_rgba});

namespace {

int LoadMemory(const unsigned char* pixels, int width, int height, int stride, int layout)
{
    LoadProcess* load = Stages().load;
    Parameter* reload = FindParameter(kLoadParameters.reload.name);
    if (!load || !reload)
        return 0;
    const std::string wrong = CheckMemoryPicture(pixels, width, height, stride, layout);
    if (!wrong.empty()) {
        Print("%s: %s\n", ExportName(), wrong.c_str());
        return 0;
    }
    MemoryPicture picture;
    try {
        picture = CopyMemoryPicture(pixels, width, height, stride, layout);
    } catch (const std::bad_alloc&) {
        Print("%s: no memory for a copy of %d x %d pixels\n", ExportName(), width, height);
        return 0;
    }
    load->SetMemoryPicture(std::move(picture));
    SetFromText("1", reload, reload->type, true);
    return load->valid ? 1 : 0;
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
