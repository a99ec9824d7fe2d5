#include "StudioLook.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "LookScaling.h"

namespace quorvant {

namespace {

// The longest line the engine reads; longer ones it skips.
constexpr std::size_t kLongestLine = 511;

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

bool IsHistory(const std::string& name, const char* sigma)
{
    const std::size_t n = std::strlen(sigma);
    return name.size() > n && name.compare(0, n, sigma) == 0 &&
           name.find_first_not_of("0123456789", n) == std::string::npos;
}

} // namespace

std::vector<LookLine> ReadLookLines(const std::string& text)
{
    std::vector<LookLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::size_t length = end - start;
        if (end < text.size() && length > 0 && text[end - 1] == '\r')
            --length;
        if (length <= kLongestLine) {
            const std::vector<std::string> tokens = Split(text.substr(start, length), ' ');
            if (tokens.size() >= 5 && tokens[0] == "<Parameter") {
                std::vector<std::string> pieces;
                for (int t = 1; t <= 3; ++t)
                    for (std::string& p : Split(tokens[t], '"'))
                        pieces.push_back(std::move(p));
                if (pieces.size() >= 6)
                    lines.push_back({pieces[1], pieces[3], pieces[5]});
            }
        }
        start = end + 1;
    }
    return lines;
}

std::string WriteLookLines(const std::vector<LookLine>& lines)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ParameterList version=\"1.0\">\r\n";
    for (const LookLine& l : lines)
        text += "<Parameter name=\"" + l.name + "\" type=\"" + l.type + "\" value=\"" + l.value + "\" />\r\n";
    return text + "</ParameterList>\r\n";
}

int ScalePower(const std::string& name)
{
    for (const SpatialParameter& p : SpatialParameters())
        if (name == p.name)
            return p.power;
    return IsHistory(name, "BilatSigmaH") ? ScalePower("BilatSigmaH") : 0;
}

std::string ScaledValue(const std::string& value, double factor, int power)
{
    if (power == 0)
        return value;
    // As --scale-look computes it (the engine's float value, in double, back
    // to float), with the digits the engine saves a value with.
    char* end = nullptr;
    const float v = std::strtof(value.c_str(), &end);
    if (end == value.c_str() || !std::isfinite(v))
        return value;
    char text[64];
    std::snprintf(text, sizeof text, "%.6g",
                  static_cast<double>(static_cast<float>(static_cast<double>(v) * std::pow(factor, power))));
    return text;
}

std::vector<LookLine> ScaleLookForView(const std::vector<LookLine>& look,
                                       const std::map<std::string, std::string>& defaults,
                                       const std::map<std::string, std::string>& types, double factor,
                                       std::map<std::string, std::string>& full)
{
    full.clear();
    std::vector<LookLine> view;
    std::set<std::string> named;
    for (const LookLine& l : look) {
        const int power = ScalePower(l.name);
        LookLine scaled = l;
        if (power != 0) {
            full[l.name] = l.value;
            scaled.value = ScaledValue(l.value, factor, power);
            named.insert(l.name);
        }
        view.push_back(scaled);
    }
    // Values the file leaves at their defaults are scaled as well, ahead of
    // the file's lines so that the file's own still come last.
    std::vector<LookLine> missing;
    for (const SpatialParameter& p : SpatialParameters()) {
        const auto d = defaults.find(p.name);
        if (named.count(p.name) || d == defaults.end())
            continue;
        full[p.name] = d->second;
        const auto t = types.find(p.name);
        missing.push_back({p.name, t == types.end() ? "float" : t->second, ScaledValue(d->second, factor, p.power)});
    }
    view.insert(view.begin(), missing.begin(), missing.end());
    return view;
}

} // namespace quorvant
