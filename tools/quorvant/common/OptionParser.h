#pragma once
// The one command-line parser of every subcommand. A subcommand declares its
// options once as a table; the parser does the syntax all of them share:
// "--name value", "--name=value", short options followed by their value, "-"
// as a positional, "--" ending the options, and the usage errors "option X
// needs a value", "option X takes no value" and "unknown option X".
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PictureResize.h"

namespace quorvant {

enum class OptionValue {
    None,     // a flag: "--name=VALUE" is refused
    Required, // "--name VALUE", "--name=VALUE" or, for a short name, "-n VALUE"
    Optional, // only as "--name=VALUE"; "--name" alone leaves it out
};

struct OptionRule {
    std::string name;      // the long name with its dashes ("--look"); may be empty
    std::string shortName; // the short name with its dash ("-o"); may be empty
    OptionValue value = OptionValue::None;
    // Takes the value (empty for a flag; given says whether an optional one was
    // there); false with a message in error for a value it refuses.
    std::function<bool(const std::string& value, bool given, std::string& error)> handle;
};

// Parses argv[1..] against the table, calling each option's handler in the
// order given; everything that is not an option goes to positional, in order.
// False with a message in error at the first usage error.
bool ParseCommandLine(int argc, char** argv, const std::vector<OptionRule>& table, std::vector<std::string>& positional,
                      std::string& error);

// The options several subcommands share, each parsed by one handler.
OptionRule FlagOption(std::string name, std::string shortName, bool& flag, bool setTo = true);
OptionRule ValueOption(std::string name, std::string shortName, std::string& value); // kept as given
OptionRule HelpOption(bool& help);                                                   // -h, --help
OptionRule VerboseOption(bool& verbose);                                             // -v, --verbose
OptionRule ForceOption(bool& force);                                                 // --force
OptionRule LookOption(std::string& look);                                            // --look FILE|NAME
OptionRule SetOption(std::vector<std::pair<std::string, std::string>>& sets);        // --set NAME=VALUE
OptionRule IterationsOption(unsigned& iterations);                                   // --iterations N
OptionRule ResizeOption(ResizeRequest& resize);                                      // --resize N|P%
OptionRule ScaleLookOption(bool& scaleLook, unsigned& referenceEdge);                // --scale-look[=EDGE]

// A whole number from 0 to limit, without a sign.
bool ParseWholeNumber(const std::string& text, unsigned long limit, unsigned long& value);

} // namespace quorvant
