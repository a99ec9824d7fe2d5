#include "LookFolder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace quorvant {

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

std::string FirstFolder(const std::vector<std::string>& candidates)
{
    for (const std::string& candidate : candidates)
        if (IsFolder(candidate))
            return candidate;
    return "";
}

std::vector<std::string> LookNamesIn(const std::string& dir)
{
    std::vector<std::string> names;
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

std::string ShippedLookFile(const std::string& dir, const std::string& name)
{
    const std::string file = dir + "/" + name + ".xml";
    return !dir.empty() && IsFile(file) ? file : "";
}

std::string NoLookNamed(const std::string& dir, const std::string& name)
{
    std::string names;
    for (const std::string& look : LookNamesIn(dir))
        names += (names.empty() ? "" : ", ") + look;
    return "no look named '" + name + "'" +
           (names.empty() ? std::string(" (no shipped looks found)") : " (shipped looks: " + names + ")") +
           "; give a look file as a path or with .xml";
}

} // namespace quorvant
