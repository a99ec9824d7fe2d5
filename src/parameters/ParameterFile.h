#pragma once
// Parameter files: line-oriented XML with one <Parameter> element per
// registered parameter, lines ending in CR LF.
#include <cstddef>
#include <string>

namespace Quorvant {

// A look is a few kB; a file larger than this is refused unread.
constexpr std::size_t kMaxParameterFileBytes = std::size_t{4} << 20;
// The most parameters one file may create (history pairs included); further
// unknown names are skipped and counted in one line.
constexpr std::size_t kMaxCreatedParameters = 4096;

// Writes every registered parameter to path, through a temporary file beside
// it that replaces the old file only when complete. False (with a printed
// reason) when the file cannot be written; an existing file is then untouched.
bool SaveParameters(const char* path);

// Reads a whole parameter file into text. Anything but a regular file of at
// most kMaxParameterFileBytes is refused without blocking: false, with one
// printed line, and text empty.
bool ReadParameterFile(const char* path, std::string& text);
// Applies the parameter lines of a file read by ReadParameterFile (path only
// names it in messages): registered names are set without notification,
// unknown names are created ownerless, up to kMaxCreatedParameters of them.
void ApplyParameterText(const std::string& text, const char* path);

} // namespace Quorvant
