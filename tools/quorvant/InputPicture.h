#pragma once
// The picture of one input as the engine gets it: the file itself, or, with
// --resize, its pixels read by the engine's own checked reader, resized by
// the command and handed over through qvtLoadImageFromMemory.
#include <cstdint>
#include <string>
#include <vector>

#include "EngineApi.h"
#include "Resize.h"

namespace quorvant {

struct InputPicture {
    std::string path;
    bool inMemory = false;
    int width = 0, height = 0;        // of the pixels in memory
    std::vector<std::uint8_t> pixels; // blue, green, red, packed rows, top first
};

// Reads and resizes the file when a resize is asked for (else only notes the
// path); false with the reason, the kind the engine's loader gives.
bool PrepareInput(const std::string& path, const ResizeRequest& resize, InputPicture& picture, std::string& why);

// Loads the picture into the engine, which then runs its whole graph.
bool LoadInput(const EngineApi& api, const InputPicture& picture);

} // namespace quorvant
