#pragma once
// Picture buffers. Large ones are placed on 2 MB boundaries and the system is
// asked to back them with huge pages where it offers them on request: the
// passes that walk a picture down its columns then touch one page per few
// rows instead of one per row. Every buffer, large or not, is released with
// std::free.
#include <cstddef>

namespace Quorvant {

// bytes of uninitialised memory, or null when there is none.
void* AllocatePictureBuffer(std::size_t bytes);

} // namespace Quorvant
