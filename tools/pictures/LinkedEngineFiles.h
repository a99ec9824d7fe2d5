#pragma once
// The engine's file functions for a program or library linked with the
// engine (libQuorvantPictures.so, the tests, the fuzz targets): the
// functions it links, as the picture layer's table.
#include "EngineFiles.h"

namespace quorvant {

const EngineFiles& LinkedEngineFiles();

// Makes the linked engine's functions the picture layer's table.
inline void UseLinkedEngineFiles() { UseEngineFiles(&LinkedEngineFiles()); }

} // namespace quorvant
