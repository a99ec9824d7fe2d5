#pragma once
// The map from stage name to stage. Each engine owns one and makes it current
// on the thread that uses the engine, for as long as it does; a thread without
// one uses a process-wide map, which exists before any load hook runs. It does
// not own the stages.
#include <map>
#include <string>

namespace Quorvant {

class Process;

using ProcessMap = std::map<std::string, Process*>;
ProcessMap& ProcessRegistry();
// Makes registry current on the calling thread (null: the process-wide one)
// and returns the previous one (null when it was the process-wide one).
ProcessMap* UseProcessRegistry(ProcessMap* registry);
void ReleaseProcessRegistry();

} // namespace Quorvant
