#include "PluginLooks.h"

#include <dlfcn.h>
#include <unistd.h>

#include "LookFolder.h"

namespace Quorvant::Plugins {

namespace {

// The folder of the file this code was loaded from (the plug-in module or
// the GIMP plug-in's executable).
std::string ModuleDir()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&ModuleDir), &info) || !info.dli_fname)
        return ".";
    std::string path = info.dli_fname;
    if (path.find('/') == std::string::npos) {
        // An executable named without a folder: take the process's own file.
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0)
            return ".";
        path.assign(buffer, static_cast<std::size_t>(n));
    }
    return path.substr(0, path.rfind('/'));
}

} // namespace

std::string ShippedLooksDir()
{
    const std::string dir = ModuleDir();
    // Installed: the plug-in's folder to share/quorvant/looks, set by the
    // build for each plug-in's place; in a build folder: its looks/ folder.
    return quorvant::FirstFolder({dir + "/" QUORVANT_PLUGIN_TO_LOOKS, dir + "/../looks", dir + "/../../looks"});
}

std::vector<std::string> ShippedLookNames() { return quorvant::LookNamesIn(ShippedLooksDir()); }

bool ResolveLook(const std::string& value, std::string& path, std::string& why)
{
    path.clear();
    if (value.empty())
        return true;
    if (value.find('/') != std::string::npos || quorvant::EndsWith(value, ".xml")) {
        if (!quorvant::IsFile(value) || ::access(value.c_str(), R_OK) != 0) {
            why = "cannot read the look file '" + value + "'";
            return false;
        }
        path = value;
        return true;
    }
    const std::string dir = ShippedLooksDir();
    path = quorvant::ShippedLookFile(dir, value);
    if (!path.empty())
        return true;
    why = quorvant::NoLookNamed(dir, value);
    return false;
}

} // namespace Quorvant::Plugins
