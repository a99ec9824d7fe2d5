#include "parameters/ParameterFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "parameters/Parameter.h"
#include "parameters/ParameterDefaults.h"
#include "parameters/ParameterRegistry.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

namespace {

constexpr std::size_t kMaxLine = 511;

std::string FileText(const std::vector<FileEntry>& extra)
{
    std::map<std::string, FileEntry> lines;
    for (const auto& entry : ParameterRegistry()) {
        const Parameter* p = entry.second;
        lines[p->name] = FileEntry{p->name, p->type, p->value};
    }
    for (const FileEntry& e : extra)
        lines[e.name] = e;
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ParameterList version=\"1.0\">\r\n";
    for (const auto& [name, e] : lines) {
        text += "<Parameter name=\"";
        text += name;
        text += "\" type=\"";
        text += Parameter::TypeName(e.type, false);
        text += "\" value=\"";
        text += FileValueText(e.type, e.value);
        text += "\" />\r\n";
    }
    text += "</ParameterList>\r\n";
    return text;
}

// The permissions a new file would get, or those of the file being replaced.
mode_t ModeFor(const char* path)
{
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The type a registered parameter was made with: that of its default (the
// host may have re-typed it since), or its own for one made later.
ParamType RegisteredType(const Parameter& p)
{
    const std::vector<Parameter*>& defaults = ParameterDefaults();
    const auto it = std::lower_bound(defaults.begin(), defaults.end(), p.name,
                                     [](const Parameter* d, const std::string& name) { return d->name < name; });
    return it != defaults.end() && (*it)->name == p.name ? (*it)->type : p.type;
}

void SplitAt(const std::string& text, char separator, std::vector<std::string>& pieces)
{
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == separator)
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != separator)
            ++i;
        if (i > start)
            pieces.push_back(text.substr(start, i - start));
    }
}

// Reads one line of at most kMaxLine characters. created counts the
// parameters this file made so far; names beyond the cap are only counted.
void ReadLine(const std::string& line, std::size_t& created, std::size_t& skipped)
{
    std::vector<std::string> tokens;
    SplitAt(line, ' ', tokens);
    if (tokens.size() < 5 || tokens[0] != "<Parameter")
        return;
    std::vector<std::string> pieces;
    for (int t = 1; t <= 3; ++t)
        SplitAt(tokens[t], '"', pieces);
    if (pieces.size() < 6)
        return; // a missing quote or an empty value: the line is skipped
    const std::string& name = pieces[1];
    const std::string& typeText = pieces[3];
    const std::string& valueText = pieces[5];
    // The value is read strictly, as a value of the type the line names.
    const std::int32_t fileType = ParseTypeName(typeText.c_str());
    ValueSlot value;
    if (fileType < 0) {
        Print("Parameter::LoadParameters: Parameter '%s' skipped: unknown type '%s'\n", name.c_str(), typeText.c_str());
        return;
    }
    if (!ParseValueText(valueText.c_str(), fileType, value)) {
        Print("Parameter::LoadParameters: Parameter '%s' skipped: '%s' is not a %s value\n", name.c_str(),
              valueText.c_str(), Parameter::TypeName(fileType, false));
        return;
    }
    if (Parameter* p = FindParameter(name.c_str())) {
        // A registered parameter keeps its own type: the file's value is
        // converted to it when that loses nothing.
        const ParamType type = RegisteredType(*p);
        ValueSlot converted;
        if (!ConvertValueExactly(value, fileType, type, converted)) {
            Print("Parameter::LoadParameters: Parameter '%s' skipped: the %s '%s' is not exactly a %s\n", name.c_str(),
                  Parameter::TypeName(fileType, false), valueText.c_str(), Parameter::TypeName(type, false));
            return;
        }
        p->value = converted;
        p->type = type;
        p->Commit(false);
        Print("Parameter::LoadParameters: Parameter '%s' (%s) set to '%s'\n", name.c_str(), typeText.c_str(),
              valueText.c_str());
    } else if (created >= kMaxCreatedParameters) {
        ++skipped;
    } else {
        Print("Parameter::LoadParameters: Parameter '%s' not found. Assuming bilat setting...\n", name.c_str());
        new Parameter(name.c_str(), valueText.c_str(), typeText.c_str());
        ++created;
    }
}

} // namespace

std::string FileValueText(ParamType type, const ValueSlot& value)
{
    std::string text = ValueTextOf(type, value);
    const float v = value.AsFloat();
    if (type == pt_float && std::isfinite(v) && std::strtof(text.c_str(), nullptr) != v) {
        char exact[48];
        std::snprintf(exact, sizeof exact, "%.9g", static_cast<double>(v));
        text = exact;
    }
    return text;
}

bool SaveParameters(const char* path, const std::vector<FileEntry>& extra)
{
    const std::string text = FileText(extra);
    std::string temp = std::string(path) + ".XXXXXX";
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    const int fd = ::mkstemp(templ.data());
    if (fd < 0) {
        Print("Parameter::SaveParameters: Could not write '%s': %s\n", path, std::strerror(errno));
        return false;
    }
    bool ok = ::fchmod(fd, ModeFor(path)) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(templ.data(), path) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(templ.data());
        Print("Parameter::SaveParameters: Could not write '%s': %s\n", path, std::strerror(error));
    }
    return ok;
}

bool ReadParameterFile(const char* path, std::string& text)
{
    text.clear();
    const char* shown = path ? path : "";
    // Non-blocking, so that opening a FIFO without a writer returns at once
    // and fstat can refuse it; a regular file ignores the flag.
    const int fd = path ? ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    struct stat st;
    const bool known = fd >= 0 && ::fstat(fd, &st) == 0;
    const int statError = errno;
    // A file that cannot be opened and a folder get the plain line, as ever.
    if (fd < 0 || (known && S_ISDIR(st.st_mode))) {
        if (fd >= 0)
            ::close(fd);
        Print("Parameter::LoadParameters: Could not open '%s'\n", shown);
        return false;
    }
    std::string reason;
    if (!known) {
        reason = std::strerror(statError);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    } else if (static_cast<std::uint64_t>(st.st_size) > kMaxParameterFileBytes) {
        reason = "larger than " + std::to_string(kMaxParameterFileBytes) + " bytes";
    } else {
        // Reading stops one chunk past the cap at the latest, so that a file
        // that grew since fstat is refused as well.
        char chunk[65536];
        while (text.size() <= kMaxParameterFileBytes) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                reason = std::strerror(errno);
                break;
            }
            if (n == 0)
                break;
            text.append(chunk, static_cast<std::size_t>(n));
        }
        if (reason.empty() && text.size() > kMaxParameterFileBytes)
            reason = "larger than " + std::to_string(kMaxParameterFileBytes) + " bytes";
    }
    ::close(fd);
    if (reason.empty())
        return true;
    text.clear();
    Print("Parameter::LoadParameters: Could not open '%s': %s\n", shown, reason.c_str());
    return false;
}

void ApplyParameterText(const std::string& text, const char* path)
{
    std::size_t created = 0;
    std::size_t skipped = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t found = text.find('\n', start);
        const bool lf = found != std::string::npos;
        const std::size_t end = lf ? found : text.size();
        std::size_t length = end - start;
        if (lf && length > 0 && text[end - 1] == '\r')
            --length;
        // Overlong lines are skipped whole, without being copied.
        if (length <= kMaxLine)
            ReadLine(std::string(text, start, length), created, skipped);
        start = end + 1;
    }
    if (skipped > 0)
        Print("Parameter::LoadParameters: Skipped %zu names of '%s': one file may create at most %zu parameters\n",
              skipped, path ? path : "", kMaxCreatedParameters);
}

bool Parameter::LoadParameters(const char* path)
{
    std::string text;
    if (!ReadParameterFile(path, text))
        return false;
    ApplyParameterText(text, path);
    return true;
}

} // namespace Quorvant
