#pragma once
// Storage for the engine's process-wide registries. It is built on first use
// and is never torn down by static destruction, whose order against the
// library's unload hook differs between dlclose and process exit; the unload
// hook releases it explicitly once the stages are gone.
#include <new>

namespace Quorvant {

template <typename T>
class LibraryStorage {
public:
    constexpr LibraryStorage() = default;

    T& Get()
    {
        if (!built_) {
            ::new (static_cast<void*>(buffer_)) T();
            built_ = true;
        }
        return *std::launder(reinterpret_cast<T*>(buffer_));
    }
    void Release()
    {
        if (!built_)
            return;
        Get().~T();
        built_ = false;
    }

private:
    alignas(T) unsigned char buffer_[sizeof(T)] = {};
    bool built_ = false;
};

} // namespace Quorvant
