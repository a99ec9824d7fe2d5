#pragma once
// The file-open dialog for pictures, used when the host asks to load an image
// without giving a path.

namespace Quorvant {

// Writes the chosen path into buffer (260 bytes) and returns true; returns
// false with an empty string when the user cancels, the dialog fails, or the
// chosen path needs 260 characters or more (it would not fit, and a shortened
// path would name another file).
bool ChooseImageFile(char buffer[260]);

} // namespace Quorvant
