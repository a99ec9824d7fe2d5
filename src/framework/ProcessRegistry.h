#pragma once
// The process-wide map from stage name to stage. Built on first use, so it
// exists before any load hook runs; it does not own the stages.
#include <map>
#include <string>

namespace Quorvant {

class Process;

using ProcessMap = std::map<std::string, Process*>;
ProcessMap& ProcessRegistry();
void ReleaseProcessRegistry();

} // namespace Quorvant
