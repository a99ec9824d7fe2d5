#include "ShippedLooks.h"

#include "EngineApi.h"
#include "LookFolder.h"

namespace quorvant {

std::string ShippedLooksDir()
{
    const std::string dir = ExecutableDir();
    // A build folder's copy beside the command, the installed folder beside
    // the sample, or the source tree's folder seen from a build folder in it.
    return FirstFolder({dir + "/looks", dir + "/../" QUORVANT_INSTALL_DATADIR "/quorvant/looks", dir + "/../looks"});
}

std::vector<std::string> ShippedLookNames() { return LookNamesIn(ShippedLooksDir()); }

bool ResolveLook(const std::string& value, std::string& path, std::string& error)
{
    path = value;
    if (value.empty() || value.find('/') != std::string::npos || EndsWith(value, ".xml"))
        return true;
    const std::string dir = ShippedLooksDir();
    if (const std::string shipped = ShippedLookFile(dir, value); !shipped.empty()) {
        path = shipped;
        return true;
    }
    if (IsFile(value))
        return true;
    error = NoLookNamed(dir, value);
    return false;
}

} // namespace quorvant
