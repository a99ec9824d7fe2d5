#pragma once
// The studio page's files (tools/studio/), compiled into the command.
#include <cstddef>
#include <string>

namespace quorvant {

struct EmbeddedFile {
    const char* name;           // path below tools/studio/, e.g. "studio.js"
    const unsigned char* bytes; // followed by one zero byte
    std::size_t size;
};

// Ends with an entry whose name is null; generated at build time.
extern const EmbeddedFile kEmbeddedFiles[];

// The file of that name, or null.
const EmbeddedFile* FindEmbeddedFile(const std::string& name);
// The Content-Type for a file name, from its extension.
const char* ContentTypeFor(const std::string& name);

} // namespace quorvant
