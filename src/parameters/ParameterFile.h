#pragma once
// Parameter files: line-oriented XML with one <Parameter> element per
// registered parameter, lines ending in CR LF.
#include <cstddef>
#include <string>
#include <vector>

#include "parameters/Parameter.h"

namespace Quorvant {

// A look is a few kB; a file larger than this is refused unread.
constexpr std::size_t kMaxParameterFileBytes = std::size_t{4} << 20;
// The most parameters one file may create (history pairs included); further
// unknown names are skipped and counted in one line.
constexpr std::size_t kMaxCreatedParameters = 4096;

// A line of a parameter file that no registered parameter gives.
struct FileEntry {
    std::string name;
    ParamType type = pt_float;
    ValueSlot value;
};

// The value as a file writes it: ValueText, except for a float that its six
// digits would not give back exactly, which is written with nine.
std::string FileValueText(ParamType type, const ValueSlot& value);

// Writes every registered parameter to path, with the extra entries among
// them in the same order of names (an extra entry replaces a registered
// parameter of its name), through a temporary file beside it that replaces
// the old file only when complete. False (with a printed reason) when the
// file cannot be written; an existing file is then untouched.
bool SaveParameters(const char* path, const std::vector<FileEntry>& extra = {});

// Reads a whole parameter file into text. Anything but a regular file of at
// most kMaxParameterFileBytes is refused without blocking: false, with one
// printed line, and text empty.
bool ReadParameterFile(const char* path, std::string& text);
// Applies the parameter lines of a file read by ReadParameterFile (path only
// names it in messages): registered names are set without notification,
// unknown names are created ownerless, up to kMaxCreatedParameters of them.
void ApplyParameterText(const std::string& text, const char* path);

} // namespace Quorvant
