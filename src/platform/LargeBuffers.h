#pragma once
// Picture buffers. Large ones are placed on 2 MB boundaries and the system is
// asked to back them with huge pages where it offers them on request: the
// passes that walk a picture down its columns then touch one page per few
// rows instead of one per row. Every buffer, large or not, is released with
// std::free.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace Quorvant {

// bytes of uninitialised memory, or null when there is none.
void* AllocatePictureBuffer(std::size_t bytes);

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
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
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
