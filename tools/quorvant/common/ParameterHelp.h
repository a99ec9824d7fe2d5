#pragma once
// What each parameter does, in the command's own words, for
// --help-parameters: the engine's descriptions (shown by --list, unchanged)
// are terse and some mislead (DoGShow's says "have color" where the switch
// takes the edge lines away).
#include <string>
#include <vector>

namespace quorvant {

struct ParameterHelp {
    const char* name;
    const char* text;
};

// Every parameter of the engine, in the order the stages use them.
const std::vector<ParameterHelp>& ParameterHelps();

// The help text of --help-parameters.
std::string ParameterHelpText();

} // namespace quorvant
