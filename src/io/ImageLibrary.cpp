#include "io/ImageLibrary.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <type_traits>

namespace Quorvant {

std::unique_lock<std::recursive_mutex> LockImageLibrary()
{
    // Trivially destructible: usable from the load and unload hooks in
    // either order against static destruction.
    static_assert(std::is_trivially_destructible_v<std::recursive_mutex>);
    static std::recursive_mutex mutex;
    return std::unique_lock<std::recursive_mutex>(mutex);
}

void StartImageLibrary()
{
    const auto lock = LockImageLibrary();
    ilInit();
    iluInit();
    ilEnable(IL_FILE_OVERWRITE);
}

} // namespace Quorvant
