#pragma once
// The engine's one user-facing notice. There is no window: the notice is one
// line "<caption> <text>" on standard error, so that it never mixes with the
// diagnostics on standard output.

namespace Quorvant {

void ShowInformationBox(const char* caption, const char* text);

} // namespace Quorvant
