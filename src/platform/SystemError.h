#pragma once
// The operating system's text for the calling thread's last error (errno).

namespace Quorvant {

// The C library's message for the current errno; never null.
const char* LastSystemErrorText();

} // namespace Quorvant
