#include "PluginLooks.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace Quorvant::Plugins {

namespace {

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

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
    for (const std::string& candidate : {dir + "/" QUORVANT_PLUGIN_TO_LOOKS, dir + "/../looks", dir + "/../../looks"})
        if (IsFolder(candidate))
            return candidate;
    return "";
}

std::vector<std::string> ShippedLookNames()
{
    std::vector<std::string> names;
    const std::string dir = ShippedLooksDir();
    if (DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string file = entry->d_name;
            if (file.size() > 4 && EndsWith(file, ".xml") && IsFile(dir + "/" + file))
                names.push_back(file.substr(0, file.size() - 4));
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ResolveLook(const std::string& value, std::string& path, std::string& why)
{
    path.clear();
    if (value.empty())
        return true;
    if (value.find('/') != std::string::npos || EndsWith(value, ".xml")) {
        if (!IsFile(value) || ::access(value.c_str(), R_OK) != 0) {
            why = "cannot read the look file '" + value + "'";
            return false;
        }
        path = value;
        return true;
    }
    const std::string dir = ShippedLooksDir();
    if (!dir.empty() && IsFile(dir + "/" + value + ".xml")) {
        path = dir + "/" + value + ".xml";
        return true;
    }
    std::string names;
    for (const std::string& name : ShippedLookNames())
        names += (names.empty() ? "" : ", ") + name;
    why = "no look named '" + value + "'" +
          (names.empty() ? std::string(" (no shipped looks found)") : " (shipped looks: " + names + ")") +
          "; give a look file as a path or with .xml";
    return false;
}

} // namespace Quorvant::Plugins
