#pragma once
// Start-up of the image-file library (DevIL and its utility library ILU).
// Only the image-file layer talks to DevIL; everything above calls this.
#include <mutex>

namespace Quorvant {

// DevIL keeps one bound image and one error queue for the whole process, so
// every use of it in this layer, by any engine or host, holds this one lock;
// the rest of a load or save (reading the file, probing, replacing the target)
// runs without it. A thread that holds it may take it again (StartImageLibrary
// inside a decode).
std::unique_lock<std::recursive_mutex> LockImageLibrary();

// Initialises DevIL and ILU and lets a save replace an existing file. Safe to
// call more than once, from any thread.
void StartImageLibrary();

} // namespace Quorvant
