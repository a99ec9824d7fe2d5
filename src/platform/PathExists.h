#pragma once
// The file system's own existence test. Like a shell path test it answers
// true for anything that is there, folders included; readability is the
// business of whoever opens it.

namespace Quorvant {

bool PathExists(const char* path);

} // namespace Quorvant
