#include "OptionParser.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "LookScaling.h"

namespace quorvant {

namespace {

const OptionRule* Find(const std::vector<OptionRule>& table, const std::string& name, bool isShort)
{
    for (const OptionRule& rule : table)
        if (!name.empty() && name == (isShort ? rule.shortName : rule.name))
            return &rule;
    return nullptr;
}

} // namespace

bool ParseCommandLine(int argc, char** argv, const std::vector<OptionRule>& table, std::vector<std::string>& positional,
                      std::string& error)
{
    bool onlyPositional = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        // A long option may carry its value after '='; a short one never does.
        const bool isShort = arg[1] != '-';
        std::string name = arg, value;
        bool inlineValue = false;
        if (!isShort) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
        }
        const OptionRule* rule = Find(table, name, isShort);
        if (!rule) {
            error = "unknown option " + arg;
            return false;
        }
        switch (rule->value) {
        case OptionValue::None:
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            break;
        case OptionValue::Required:
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    error = "option " + name + " needs a value";
                    return false;
                }
                value = argv[++i];
            }
            break;
        case OptionValue::Optional: break;
        }
        if (!rule->handle(value, inlineValue, error))
            return false;
    }
    return true;
}

bool ParseWholeNumber(const std::string& text, unsigned long limit, unsigned long& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (errno || *end || v > limit)
        return false;
    value = v;
    return true;
}

OptionRule FlagOption(std::string name, std::string shortName, bool& flag, bool setTo)
{
    return {std::move(name), std::move(shortName), OptionValue::None,
            [&flag, setTo](const std::string&, bool, std::string&) {
                flag = setTo;
                return true;
            }};
}

OptionRule ValueOption(std::string name, std::string shortName, std::string& target)
{
    return {std::move(name), std::move(shortName), OptionValue::Required,
            [&target](const std::string& value, bool, std::string&) {
                target = value;
                return true;
            }};
}

OptionRule HelpOption(bool& help) { return FlagOption("--help", "-h", help); }

OptionRule VerboseOption(bool& verbose) { return FlagOption("--verbose", "-v", verbose); }

OptionRule ForceOption(bool& force) { return FlagOption("--force", "", force); }

OptionRule LookOption(std::string& look) { return ValueOption("--look", "", look); }

OptionRule SetOption(std::vector<std::pair<std::string, std::string>>& sets)
{
    return {"--set", "", OptionValue::Required, [&sets](const std::string& value, bool, std::string& error) {
                const std::size_t eq = value.find('=');
                if (eq == std::string::npos || eq == 0) {
                    error = "--set needs NAME=VALUE, got '" + value + "'";
                    return false;
                }
                sets.emplace_back(value.substr(0, eq), value.substr(eq + 1));
                return true;
            }};
}

OptionRule IterationsOption(unsigned& iterations)
{
    return {"--iterations", "", OptionValue::Required,
            [&iterations](const std::string& value, bool, std::string& error) {
                unsigned long n = 0;
                if (!ParseWholeNumber(value, 0xFFFFFFFFul, n)) {
                    error = "--iterations needs a whole number, got '" + value + "'";
                    return false;
                }
                iterations = static_cast<unsigned>(n);
                return true;
            }};
}

OptionRule ResizeOption(ResizeRequest& resize)
{
    return {"--resize", "", OptionValue::Required, [&resize](const std::string& value, bool, std::string& error) {
                return ParseResize(value, resize, error);
            }};
}

OptionRule ScaleLookOption(bool& scaleLook, unsigned& referenceEdge)
{
    return {"--scale-look", "", OptionValue::Optional,
            [&scaleLook, &referenceEdge](const std::string& value, bool given, std::string& error) {
                scaleLook = true;
                referenceEdge = kLookReferenceEdge;
                unsigned long edge = 0;
                if (given) {
                    if (!ParseWholeNumber(value, 0xFFFFFFFFul, edge) || edge == 0) {
                        error = "--scale-look=EDGE needs the long edge in pixels the look was tuned at, got '" + value +
                                "'";
                        return false;
                    }
                    referenceEdge = static_cast<unsigned>(edge);
                }
                return true;
            }};
}

} // namespace quorvant
