#pragma once
// Picture buffers. Large ones are placed on 2 MB boundaries and the system is
// asked to back them with huge pages where it offers them on request: the
// passes that walk a picture down its columns then touch one page per few
// rows instead of one per row. Every buffer, large or not, is released with
// ReleasePictureBuffer. Large ones released while an engine is taken apart
// for a fresh one (KeepReleasedBuffers) are kept, up to 1 GB in all and no
// more than a sixteenth of the machine's memory, for the next request of the
// same size: the next picture of a batch then finds its pages in place
// instead of the system faulting in and zeroing fresh ones. A request of
// another size frees the oldest kept ones first, so that what is kept never
// raises the most memory in use at once by more than a buffer; buffers
// released at any other time (within a wave) are freed at once, as before.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace Quorvant {

// bytes of uninitialised memory (a kept buffer's old bytes, or fresh ones), or
// null when there is none.
void* AllocatePictureBuffer(std::size_t bytes);

// Releases a buffer of AllocatePictureBuffer (null: nothing).
void ReleasePictureBuffer(void* buffer) noexcept;

// Frees the kept buffers and the record of those handed out, which are then
// freed when released: for the library's unload.
void ReleaseKeptPictureBuffers() noexcept;

// While one lives on a thread, the large buffers that thread releases are
// kept for reuse.
class KeepReleasedBuffers {
public:
    KeepReleasedBuffers();
    ~KeepReleasedBuffers();
    KeepReleasedBuffers(const KeepReleasedBuffers&) = delete;
    KeepReleasedBuffers& operator=(const KeepReleasedBuffers&) = delete;
};

// An allocator for picture bytes: large blocks from AllocatePictureBuffer
// (huge pages, where the system gives them), and a vector's resize leaves
// new elements default-initialised (bytes as they come) instead of zeroing
// them: for buffers that are written whole before they are read, which then
// cost one pass over their pages instead of two.
template <class T>
struct PictureAllocator {
    using value_type = T;
    PictureAllocator() noexcept = default;
    template <class U>
    PictureAllocator(const PictureAllocator<U>&) noexcept
    {}
    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        void* p = AllocatePictureBuffer(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { ReleasePictureBuffer(p); }
    template <class U>
    void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U))
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const PictureAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace Quorvant
