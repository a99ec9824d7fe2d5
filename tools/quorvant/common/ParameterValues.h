#pragma once
// The text of a parameter value as the user gave it, checked against the
// parameter's type (the engine itself would read nonsense as 0).
#include <string>

namespace quorvant {

// The engine's type code as a word: "float", "int", "uint", "bool".
const char* ParameterTypeName(int type);

// True when text is a value of the type; normalised is the text the engine
// should parse (booleans become "1" or "0").
bool NormaliseParameterValue(int type, const std::string& text, std::string& normalised);

} // namespace quorvant
