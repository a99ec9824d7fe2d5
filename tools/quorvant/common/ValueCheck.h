#pragma once
// Parameter values against the ranges the engine declares for them: a value
// given with --set outside its range is refused (unless --force), and the
// values a look file brings are looked over the same way.
#include <string>
#include <vector>

#include "EngineApi.h"

namespace quorvant {

// The declared range of a number parameter as "LO .. HI" (what --list shows);
// empty for a switch or an unknown name.
std::string RangeText(const EngineApi& api, const std::string& name, int type);

// True when the value (text already checked against the type) lies within the
// parameter's declared range; switches always do. The smoothing history
// (BilatSigmaH1, BilatSigmaV1, ...) is held to the range of its sigma.
bool WithinRange(const EngineApi& api, const std::string& name, int type, const std::string& value);

// The one check of a value a host is given for a parameter (the command's
// and quorvant video's --set, the studio's controls): the name must be a
// parameter, the text a value of its type and, unless force, within its
// declared range. True with normalised the text to hand to the engine;
// otherwise false with why, one line: "unknown parameter 'NAME' (see HINT)",
// "bad value 'TEXT' for NAME (expected TYPE)" or "NAME=TEXT is outside the
// range of NAME, LO .. HI" followed by forceHint when it is not empty.
bool CheckParameterValue(const EngineApi& api, const std::string& name, const std::string& text, bool force,
                         const std::string& listHint, const std::string& forceHint, std::string& normalised,
                         std::string& why);

// Every parameter of the engine whose current value lies outside its range,
// as "NAME = VALUE is outside its range LO .. HI", in the engine's order.
std::vector<std::string> ValuesOutsideTheirRange(const EngineApi& api);

} // namespace quorvant
