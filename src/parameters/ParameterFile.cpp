#include "parameters/ParameterFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "parameters/Parameter.h"
#include "parameters/ParameterRegistry.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

namespace {

constexpr std::size_t kMaxLine = 511;

std::string FileText()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ParameterList version=\"1.0\">\r\n";
    for (const auto& entry : ParameterRegistry()) {
        const Parameter* p = entry.second;
        text += "<Parameter name=\"";
        text += p->name;
        text += "\" type=\"";
        text += Parameter::TypeName(p->type, false);
        text += "\" value=\"";
        text += p->ValueText();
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

void ReadLine(const std::string& line)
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
    if (Parameter* p = FindParameter(name.c_str())) {
        SetFromText(valueText.c_str(), p, ParseTypeName(typeText.c_str()), false);
        Print("Parameter::LoadParameters: Parameter '%s' (%s) set to '%s'\n", name.c_str(), typeText.c_str(),
              valueText.c_str());
    } else {
        Print("Parameter::LoadParameters: Parameter '%s' not found. Assuming bilat setting...\n", name.c_str());
        new Parameter(name.c_str(), valueText.c_str(), typeText.c_str());
    }
}

} // namespace

bool SaveParameters(const char* path)
{
    const std::string text = FileText();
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

std::FILE* OpenParameterFile(const char* path)
{
    std::FILE* file = path ? std::fopen(path, "r") : nullptr;
    struct stat st;
    if (file && (::fstat(::fileno(file), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    if (!file)
        Print("Parameter::LoadParameters: Could not open '%s'\n", path ? path : "");
    return file;
}

void ReadParameterFile(std::FILE* file)
{
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&buffer, &capacity, file)) >= 0) {
        std::string line(buffer, static_cast<std::size_t>(length));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxLine)
            continue; // overlong lines are skipped whole
        ReadLine(line);
    }
    std::free(buffer);
    std::fclose(file);
}

bool Parameter::LoadParameters(const char* path)
{
    std::FILE* file = OpenParameterFile(path);
    if (!file)
        return false;
    ReadParameterFile(file);
    return true;
}

} // namespace Quorvant
