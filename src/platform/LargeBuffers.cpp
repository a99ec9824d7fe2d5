#include "platform/LargeBuffers.h"

#include <sys/mman.h>

#include <cstdlib>

namespace Quorvant {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a buffer is not worth a page of its own.
constexpr std::size_t kLargeBuffer = std::size_t{4} << 20;
} // namespace

void* AllocatePictureBuffer(std::size_t bytes)
{
    if (bytes < kLargeBuffer)
        return std::malloc(bytes);
    // aligned_alloc needs a size that is a multiple of the alignment.
    if (bytes > static_cast<std::size_t>(-1) - kHugePage)
        return nullptr;
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* buffer = std::aligned_alloc(kHugePage, rounded);
    // Advice only: without huge pages the buffer works the same.
    if (buffer)
        (void)madvise(buffer, rounded, MADV_HUGEPAGE);
    return buffer;
}

} // namespace Quorvant
