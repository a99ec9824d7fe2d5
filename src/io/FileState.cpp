#include "io/FileState.h"

namespace Quorvant {

namespace {
constinit thread_local PictureFileState* t_current = nullptr;

PictureFileState& ProcessState()
{
    static PictureFileState state;
    return state;
}
} // namespace

PictureFileState* UsePictureFileState(PictureFileState* state)
{
    PictureFileState* previous = t_current;
    t_current = state;
    return previous;
}

PictureFileState& CurrentPictureFileState() { return t_current ? *t_current : ProcessState(); }

} // namespace Quorvant
