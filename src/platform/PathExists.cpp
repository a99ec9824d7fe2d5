#include "platform/PathExists.h"

#include <sys/stat.h>

namespace Quorvant {

bool PathExists(const char* path)
{
    if (!path || !*path)
        return false;
    struct stat st;
    return ::stat(path, &st) == 0;
}

} // namespace Quorvant
