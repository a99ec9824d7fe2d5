#pragma once
// Asking the user for a file to open. There is no window system to rely on:
// when standard input is a terminal the request becomes a prompt on the
// terminal (standard error for the text, standard input for the answer);
// otherwise nobody can answer and it ends as a cancelled dialog.
#include <cstddef>
#include <cstdint>

namespace Quorvant {

// Behaviour flags of an open request. A terminal prompt reads one path, so
// only ofd_file_must_exist changes what it does (it asks again until the path
// exists); the others describe a windowed dialog and are kept for callers
// that state them.
enum OpenFileFlags : std::uint32_t {
    ofd_hide_read_only = 0x00000004,
    ofd_allow_multi_select = 0x00000200,
    ofd_path_must_exist = 0x00000800,
    ofd_file_must_exist = 0x00001000,
    ofd_explorer = 0x00080000,
    ofd_enable_sizing = 0x00800000,
};

struct OpenFileRequest {
    const char* title = nullptr;   // shown first
    const char* filter = nullptr;  // pairs of zero-terminated strings (shown text, patterns), then ""
    std::uint32_t filterIndex = 0; // pair shown as selected (0 and 1 both mean the first)
    char* file = nullptr;          // receives the chosen path, zero-terminated
    std::size_t maxFile = 0;       // size of file in bytes
    std::uint32_t flags = 0;
};

// True when a path was chosen and written to request.file; false on cancel,
// end of input, no terminal, or a path that does not fit request.file.
bool ShowOpenFileDialog(OpenFileRequest& request);

} // namespace Quorvant
