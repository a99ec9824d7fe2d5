#include "LookCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "EngineFiles.h"

namespace quorvant {

namespace {

// The engine refuses larger look files unread.
constexpr std::size_t kMaxLookBytes = std::size_t{4} << 20;

bool IsNumbered(const std::string& name, const char* series)
{
    const std::size_t n = std::strlen(series);
    return name.size() > n && name.compare(0, n, series) == 0 &&
           name.find_first_not_of("0123456789", n) == std::string::npos;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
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
    return pieces;
}

struct ParameterLine {
    std::string name, type, value; // name empty: not a parameter line
};

// A line as the engine's reader takes it apart.
ParameterLine ReadParameterLine(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > 511)
        return {};
    const std::vector<std::string> tokens = Split(line, ' ');
    if (tokens.size() < 5 || tokens[0] != "<Parameter")
        return {};
    std::vector<std::string> pieces;
    for (int t = 1; t <= 3; ++t)
        for (std::string& p : Split(tokens[t], '"'))
            pieces.push_back(std::move(p));
    if (pieces.size() < 6)
        return {};
    return {pieces[1], pieces[3], pieces[5]};
}

// Why the engine skips the line, by the engine's own reading of values; empty
// when it takes it. registeredType is -1 for a name the engine does not hold.
std::string WhySkipped(const ParameterLine& line, int registeredType)
{
    std::string why;
    return EngineCheckValueText(line.type, line.value, registeredType, why) ? std::string() : why;
}

} // namespace

bool IsStoredLookValue(const std::string& name)
{
    for (const char* series : {"BilatSigmaH", "BilatSigmaV", "BilatResultSigmaH", "BilatResultSigmaV"})
        if (IsNumbered(name, series))
            return true;
    return name == "BilatIteratePending" || name.compare(0, 9, "DoGFrozen") == 0;
}

std::string UnknownNameText(const std::string& name)
{
    return "'" + name + "' is neither a parameter nor a stored history value; it changes nothing";
}

LookFileReport CheckLookFile(const EngineApi& api, const std::string& path)
{
    LookFileReport report;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        report.refusal = std::string("cannot read the look file: ") + std::strerror(errno);
        return report;
    }
    std::string text(kMaxLookBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxLookBytes) {
        report.refusal = "not a look file: larger than " + std::to_string(kMaxLookBytes) + " bytes";
        return report;
    }
    std::size_t lines = 0;
    std::set<std::string> reported;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const ParameterLine line = ReadParameterLine(text.substr(start, end - start));
        start = end + 1;
        const std::string& name = line.name;
        if (name.empty())
            continue;
        ++lines;
        int type = -1;
        const bool registered = api.qvtGetParameterType(name.c_str(), &type) != 0;
        if (const std::string why = WhySkipped(line, registered ? type : -1); !why.empty())
            report.skipped.push_back(name + ": " + why);
        else if (!registered && !IsStoredLookValue(name) && reported.insert(name).second)
            report.unknown.push_back(name);
    }
    if (lines == 0)
        report.refusal = "not a look file: it holds no <Parameter name=\"...\" type=\"...\" value=\"...\" /> line";
    return report;
}

bool CheckLook(const EngineApi& api, const std::string& path, const char* program)
{
    const LookFileReport report = CheckLookFile(api, path);
    if (!report.refusal.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), report.refusal.c_str());
        return false;
    }
    for (const std::string& name : report.unknown)
        std::fprintf(stderr, "%s: %s: warning: %s\n", program, path.c_str(), UnknownNameText(name).c_str());
    for (const std::string& line : report.skipped)
        std::fprintf(stderr, "%s: %s: warning: %s; the line is skipped\n", program, path.c_str(), line.c_str());
    return true;
}

} // namespace quorvant
