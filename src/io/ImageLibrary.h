#pragma once
// Start-up of the image-file library (DevIL and its utility library ILU).
// Only the image-file layer talks to DevIL; everything above calls this.
namespace Quorvant {

// Initialises DevIL and ILU and lets a save replace an existing file. Safe to
// call more than once.
void StartImageLibrary();

} // namespace Quorvant
