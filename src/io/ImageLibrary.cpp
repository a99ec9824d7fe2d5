#include "io/ImageLibrary.h"

#include <IL/il.h>
#include <IL/ilu.h>

namespace Quorvant {

std::unique_lock<std::mutex> LockImageLibrary()
{
    // Constant-initialised and trivially destructible: usable from the load
    // and unload hooks in either order against static destruction.
    static constinit std::mutex mutex;
    return std::unique_lock<std::mutex>(mutex);
}

void StartImageLibrary()
{
    const auto lock = LockImageLibrary();
    ilInit();
    iluInit();
    ilEnable(IL_FILE_OVERWRITE);
}

} // namespace Quorvant
