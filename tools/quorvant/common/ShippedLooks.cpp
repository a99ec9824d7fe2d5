#include "ShippedLooks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "EngineApi.h"

namespace quorvant {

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

} // namespace

std::string ShippedLooksDir()
{
    const std::string dir = ExecutableDir();
    // A build folder's copy beside the command, the installed folder beside
    // the sample, or the source tree's folder seen from a build folder in it.
    for (const std::string& candidate :
         {dir + "/looks", dir + "/../" QUORVANT_INSTALL_DATADIR "/quorvant/looks", dir + "/../looks"})
        if (IsFolder(candidate))
            return candidate;
    return "";
}

std::vector<std::string> ShippedLookNames()
{
    std::vector<std::string> names;
    const std::string dir = ShippedLooksDir();
    if (dir.empty())
        return names;
    if (DIR* d = ::opendir(dir.c_str())) {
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

bool ResolveLook(const std::string& value, std::string& path, std::string& error)
{
    path = value;
    if (value.empty() || value.find('/') != std::string::npos || EndsWith(value, ".xml"))
        return true;
    const std::string dir = ShippedLooksDir();
    if (!dir.empty() && IsFile(dir + "/" + value + ".xml")) {
        path = dir + "/" + value + ".xml";
        return true;
    }
    if (IsFile(value))
        return true;
    std::string names;
    for (const std::string& name : ShippedLookNames())
        names += (names.empty() ? "" : ", ") + name;
    error = "no look named '" + value + "'" +
            (names.empty() ? std::string(" (no shipped looks found)") : " (shipped looks: " + names + ")") +
            "; give a look file as a path or with .xml";
    return false;
}

} // namespace quorvant
