#pragma once
// Parameter files: line-oriented XML with one <Parameter> element per
// registered parameter, lines ending in CR LF.
#include <cstdio>

namespace Quorvant {

// Writes every registered parameter to path, through a temporary file beside
// it that replaces the old file only when complete. False (with a printed
// reason) when the file cannot be written; an existing file is then untouched.
bool SaveParameters(const char* path);

// Opens a parameter file for reading; prints why and returns null when it
// cannot be opened.
std::FILE* OpenParameterFile(const char* path);
// Reads the parameter lines of an open file (and closes it): registered names
// are set without notification, unknown names are created ownerless.
void ReadParameterFile(std::FILE* file);

} // namespace Quorvant
