#pragma once
// Replacing a file's content so that a failure never leaves a damaged file:
// the bytes go to a temporary file beside the target, are written and synced
// with every call checked, and only then renamed over the target. Used by the
// engine's picture saving and by the quorvant command (no engine state here).
#include <cstddef>
#include <string>

namespace Quorvant {

// Writes size bytes to path through a temporary in the same folder. An
// existing target keeps its permissions and, on any failure, its content;
// a new file gets 0666 less the umask. A symbolic link is followed, so its
// target is what changes. False with the system's reason in why ("No space
// left on device"); the temporary is then removed.
bool ReplaceFile(const std::string& path, const void* bytes, std::size_t size, std::string& why);

} // namespace Quorvant
