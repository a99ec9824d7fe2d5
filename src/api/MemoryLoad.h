#pragma once
// A load from the host's memory, for pictures of 8 and of 16 bits a sample:
// the pixels are checked and copied, made the load stage's source, and loaded
// the way qvtLoadImage loads a file.
#include <new>
#include <string>

#include "api/ExportGuard.h"
#include "api/Library.h"
#include "io/IOProcesses.h"
#include "io/MemoryPicture.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

// check gives what is wrong with the host's picture (empty: nothing), copy
// makes the engine's copy of it.
template <typename Sample, typename Check, typename Copy>
int LoadMemoryPicture(const Sample* pixels, int width, int height, int stride, int layout, Check check, Copy copy)
{
    LoadProcess* load = Stages().load;
    Parameter* reload = FindParameter(kLoadParameters.reload.name);
    if (!load || !reload)
        return 0;
    const std::string wrong = check(pixels, width, height, stride, layout);
    if (!wrong.empty()) {
        Print("%s: %s\n", ExportName(), wrong.c_str());
        return 0;
    }
    MemoryPicture picture;
    try {
        picture = copy(pixels, width, height, stride, layout);
    } catch (const std::bad_alloc&) {
        Print("%s: no memory for a copy of %d x %d pixels\n", ExportName(), width, height);
        return 0;
    }
    load->SetMemoryPicture(std::move(picture));
    SetFromText("1", reload, reload->type, true);
    return load->valid ? 1 : 0;
}

} // namespace Quorvant
