#pragma once
// Pictures between the command and the engine: the command's decoded picture
// loaded from memory (16-bit pictures at full depth), and a stage's image or
// the final picture fetched back in 8 or 16 bits.
#include <string>

#include "EngineApi.h"
#include "Picture.h"

namespace quorvant {

// Loads picture (3 channels, blue first) into the engine; false when the
// engine refuses it.
bool LoadIntoEngine(const EngineApi& api, const Picture& picture);

// The image index of stage ("CopyOutProcess": the final picture) in 8 or 16
// bits. False when the stage has no such image (the callback never came).
bool FetchFromEngine(const EngineApi& api, const std::string& stage, unsigned index, int depth, Picture& picture);

// Writes the engine's final picture to path as the command writes its
// outputs (the same encoders and the photo's metadata, so the same bytes);
// false with a reason.
bool SaveFinalPicture(const EngineApi& api, const std::string& path, std::string& why,
                      const PictureMetadata& metadata = PictureMetadata());

} // namespace quorvant
