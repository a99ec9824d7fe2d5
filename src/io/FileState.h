#pragma once
// What the picture-file layer keeps for one engine: the pixel limit its host
// set and why its last picture load or save failed. Each engine owns one and
// makes it current on the thread that uses the engine, for as long as it
// does; a thread without one uses a process-wide state.
#include <cstdint>
#include <string>

#include "io/PictureLimits.h"

namespace Quorvant {

struct PictureFileState {
    std::uint64_t pixelLimit = kDefaultPixelLimit;
    std::string lastError;
};

// Makes state current on the calling thread (null: the process-wide one) and
// returns the previous one (null when it was the process-wide one).
PictureFileState* UsePictureFileState(PictureFileState* state);
PictureFileState& CurrentPictureFileState();

} // namespace Quorvant
