#pragma once
// The map from stage name to stage. Each engine owns one and makes it current
// while it is in use; without an engine a process-wide map is used, which
// exists before any load hook runs. It does not own the stages.
#include <map>
#include <string>

namespace Quorvant {

class Process;

using ProcessMap = std::map<std::string, Process*>;
ProcessMap& ProcessRegistry();
// Makes registry current (null: the process-wide one) and returns the previous.
ProcessMap* UseProcessRegistry(ProcessMap* registry);
void ReleaseProcessRegistry();

} // namespace Quorvant
