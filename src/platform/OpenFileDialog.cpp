#include "platform/OpenFileDialog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/PathExists.h"

namespace Quorvant {

namespace {

void ShowPrompt(const OpenFileRequest& request)
{
    std::string text = request.title ? request.title : "";
    text += "\n";
    const std::uint32_t selected = request.filterIndex ? request.filterIndex : 1;
    std::uint32_t index = 1;
    for (const char* shown = request.filter; shown && *shown; ++index) {
        const char* patterns = shown + std::strlen(shown) + 1;
        text += index == selected ? "  * " : "    ";
        text += shown;
        text += "  [";
        text += patterns;
        text += "]\n";
        shown = patterns + std::strlen(patterns) + 1;
    }
    text += "Path (empty line cancels): ";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// One line from standard input, read byte by byte so that nothing beyond the
// line is taken from the terminal. False at end of input or on an error.
bool ReadAnswer(std::string& line)
{
    line.clear();
    for (;;) {
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

bool ShowOpenFileDialog(OpenFileRequest& request)
{
    if (!request.file || request.maxFile == 0 || !::isatty(STDIN_FILENO))
        return false;
    std::string answer;
    for (;;) {
        ShowPrompt(request);
        if (!ReadAnswer(answer) || answer.empty())
            return false;
        if (!(request.flags & ofd_file_must_exist) || PathExists(answer.c_str()))
            break;
        std::fprintf(stderr, "%s\nFile not found. Check the path and try again.\n", answer.c_str());
    }
    if (answer.size() >= request.maxFile)
        return false;
    std::memcpy(request.file, answer.c_str(), answer.size() + 1);
    return true;
}

} // namespace Quorvant
