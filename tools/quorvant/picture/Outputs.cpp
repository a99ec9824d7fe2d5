#include "Outputs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace quorvant {

namespace {

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Extension(const std::string& path)
{
    const std::string base = BaseName(path);
    const std::size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : base.substr(dot + 1);
}

// The absolute form of a path whose last components may not exist yet: the
// deepest folder that exists is resolved (symbolic links included), the rest
// is added as written, without "." and "..".
std::string Resolve(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    std::string dir = DirName(path);
    std::vector<std::string> rest = {BaseName(path)};
    while (!::realpath(dir.c_str(), resolved)) {
        const std::string parent = DirName(dir);
        if (parent == dir)
            return path;
        rest.push_back(BaseName(dir));
        dir = parent;
    }
    std::string result = resolved;
    for (auto part = rest.rbegin(); part != rest.rend(); ++part) {
        if (part->empty() || *part == ".")
            continue;
        if (*part == "..") {
            const std::size_t slash = result.rfind('/');
            result.resize(slash == 0 ? 1 : slash);
            continue;
        }
        if (result.back() != '/')
            result += '/';
        result += *part;
    }
    return result;
}

// A file the run writes (a picture for an input, or the saved look) or reads.
struct RunFile {
    std::string path;
    std::string input; // the picture's input; empty for a look file
};

std::string JoinNames(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

std::string WrittenFor(const RunFile& file) { return file.input.empty() ? "as the look" : "for " + file.input; }

} // namespace

std::string OutputFor(const Options& options, const std::string& input)
{
    if (!options.output.empty())
        return options.output;
    std::string name = BaseName(input);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    name += "-quorvant." + (options.picture.format.empty() ? std::string("png") : options.picture.format);
    if (options.outputDir.empty())
        return name;
    std::string dir = options.outputDir;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir + "/" + name;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return Resolve(a) == Resolve(b);
}

std::vector<std::string> FindCollisions(const Options& options, const std::vector<std::string>& outputs)
{
    std::vector<RunFile> written, read;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        written.push_back({outputs[i], options.inputs[i]});
        read.push_back({options.inputs[i], options.inputs[i]});
    }
    const std::size_t pictures = written.size();
    if (!options.saveLook.empty())
        written.push_back({options.saveLook, ""});
    if (!options.look.empty())
        read.push_back({options.look, ""});

    std::vector<std::string> found;
    // Written files that are one file: the later ones would replace the first.
    std::vector<bool> grouped(written.size(), false);
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (grouped[i])
            continue;
        std::vector<std::string> inputs;
        bool look = written[i].input.empty();
        if (!look)
            inputs.push_back(written[i].input);
        for (std::size_t j = i + 1; j < written.size(); ++j) {
            if (grouped[j] || !SameFile(written[i].path, written[j].path))
                continue;
            grouped[j] = true;
            if (written[j].input.empty())
                look = true;
            else
                inputs.push_back(written[j].input);
        }
        if (inputs.size() + (look ? 1 : 0) < 2)
            continue;
        std::string text = written[i].path + " would be written for ";
        if (inputs.size() == 2 && !look)
            text += "both ";
        text += JoinNames(inputs) + (look ? " and as the look" : "");
        found.push_back(text);
    }
    // A written file that is a file the run reads. A picture's own input is
    // refused with that picture alone, and a look may be saved over the look
    // it was read from: it is read before anything is saved.
    for (std::size_t i = 0; i < written.size(); ++i)
        for (std::size_t j = 0; j < read.size(); ++j) {
            if ((i < pictures && i == j) || (i >= pictures && j >= pictures))
                continue;
            if (!SameFile(written[i].path, read[j].path))
                continue;
            found.push_back(written[i].path + " would be written " + WrittenFor(written[i]) + ", overwriting " +
                            (read[j].input.empty() ? "the look file " : "the input ") + read[j].path);
        }
    return found;
}

bool MakeFolders(const std::string& dir, std::string& error)
{
    std::string partial;
    std::size_t start = 0;
    while (start <= dir.size()) {
        std::size_t slash = dir.find('/', start);
        if (slash == std::string::npos)
            slash = dir.size();
        partial = dir.substr(0, slash);
        start = slash + 1;
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            error = partial + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = dir + ": not a folder";
        return false;
    }
    return true;
}

std::string WhyUnreadable(const std::string& input, const std::string& engineReason)
{
    struct stat st;
    if (::stat(input.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder, not a picture";
    if (::access(input.c_str(), R_OK) != 0)
        return std::strerror(errno);
    if (st.st_size == 0)
        return "empty file, not a picture";
    return engineReason.empty() ? "unreadable or unsupported picture format" : engineReason;
}

std::string WhyUnwritable(const std::string& output, const std::string& what, const std::string& writerReason)
{
    const std::string dir = DirName(output);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0)
        return "cannot write: " + dir + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "cannot write: " + dir + " is not a folder";
    if (::access(dir.c_str(), W_OK) != 0)
        return "cannot write: " + dir + ": " + std::strerror(errno);
    if (::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "cannot write: it is a folder";
    // The line names the output already. DevIL's own texts about encoding
    // ("invalid extension", error numbers) say little to a user.
    if (!writerReason.empty() && writerReason.rfind("could not be encoded (DevIL", 0) == 0 &&
        writerReason.find("out of memory") == std::string::npos)
        return "cannot write: this picture cannot be encoded as ." + Extension(output);
    if (!writerReason.empty())
        return "cannot write: " + writerReason;
    struct statvfs fs;
    if (::statvfs(dir.c_str(), &fs) == 0 && fs.f_bavail == 0)
        return "cannot write: " + dir + ": " + std::strerror(ENOSPC);
    if (what == "picture")
        return "cannot write the picture (the format may not support it)";
    return "cannot write the " + what;
}

} // namespace quorvant
