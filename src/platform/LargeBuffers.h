#pragma once
// Picture buffers. Large ones are placed on 2 MB boundaries and the system is
// asked to back them with huge pages where it offers them on request: the
// passes that walk a picture down its columns then touch one page per few
// rows instead of one per row. Every buffer, large or not, is released with
// std::free.
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace Quorvant {

// bytes of uninitialised memory, or null when there is none.
void* AllocatePictureBuffer(std::size_t bytes);

// The standard allocator, except that a vector's resize leaves new elements
// default-initialised (bytes as they come) instead of zeroing them: for
// buffers that are written whole before they are read, which then cost one
// pass over their pages instead of two.
template <class T> struct DefaultInitAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() noexcept = default;
    template <class U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U))
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

} // namespace Quorvant
