#pragma once
// Encoding the bound DevIL image into memory instead of a file, so that the
// caller decides how the bytes reach the disk and sees every write error
// (DevIL's own file output ignores them). Shared by the engine and the
// quorvant command; needs DevIL started, and the caller holds DevIL's lock
// (LockImageLibrary in the engine, the command's own in the command).
#include <vector>

namespace Quorvant {

// Encodes the image bound in DevIL in the format DevIL picks from the
// extension of path, which is only read for its name. 0 on success, else the
// DevIL error code of the failure (IL_INVALID_EXTENSION, IL_OUT_OF_MEMORY ...).
unsigned int EncodeBoundImage(const char* path, std::vector<unsigned char>& bytes);

} // namespace Quorvant
