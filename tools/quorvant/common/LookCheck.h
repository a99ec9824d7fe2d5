#pragma once
// A look file looked over before it is applied, the same way for every host
// (the command, quorvant video, the studio): a file without a single
// parameter line is no look and is refused; a name that is neither a
// parameter of the engine nor one of the values the engine stores for a look
// (the smoothing history and the record beside it) is reported, and so is a
// line the engine skips (a value that is not one of its type, or that its
// parameter's type cannot hold exactly); the rest of the look applies.
#include <string>
#include <vector>

#include "EngineApi.h"

namespace quorvant {

struct LookFileReport {
    std::string refusal;              // not empty: why the file is no look, one line
    std::vector<std::string> unknown; // names neither a parameter nor a stored value, in file order
    std::vector<std::string> skipped; // lines the engine skips, each as "NAME: why", in file order
};

// Reads path (at most the engine's 4 MiB cap for look files) and lines it up
// with the parameters api's engine has registered.
LookFileReport CheckLookFile(const EngineApi& api, const std::string& path);

// True for the names of the values the engine stores for a look itself:
// BilatSigmaH<k>, BilatSigmaV<k>, BilatResultSigmaH<k>, BilatResultSigmaV<k>,
// BilatIteratePending and DoGFrozen...
bool IsStoredLookValue(const std::string& name);

// The report line for an unknown name.
std::string UnknownNameText(const std::string& name);

// The check as the command and quorvant video make it: the refusal as
// "PROGRAM: PATH: why" on standard error and false, or a warning line
// "PROGRAM: PATH: warning: ..." for each unknown name and skipped line, and
// true.
bool CheckLook(const EngineApi& api, const std::string& path, const char* program);

} // namespace quorvant
