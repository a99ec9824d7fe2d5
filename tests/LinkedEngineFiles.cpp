// The tests link the engine's layers: the picture layer calls the file
// functions linked with them, from before the first test.
#include "LinkedEngineFiles.h"

namespace {
[[maybe_unused]] const bool kEngineFilesInUse = (quorvant::UseLinkedEngineFiles(), true);
}
