#pragma once
// libvips for the hosts' picture layer: started once with its loaders that
// are not meant for untrusted input blocked, its operation cache off, its
// warnings kept from the terminal (a decode reports them itself), and a
// handle that releases an image.
#include <vips/vips.h>

#include <string>

namespace quorvant {

// Starts libvips once; false with the reason when it cannot start.
bool StartVips(std::string& why);

// libvips' pending error messages as one line (empty when there are none),
// cleared.
std::string TakeVipsError();

// The warnings libvips gave since the last call, as one line, cleared.
std::string TakeVipsWarnings();

// An image reference, released when the handle goes.
class VipsHandle {
public:
    VipsHandle() = default;
    explicit VipsHandle(VipsImage* image) : image_(image) {}
    ~VipsHandle() { Reset(); }
    VipsHandle(const VipsHandle&) = delete;
    VipsHandle& operator=(const VipsHandle&) = delete;
    VipsHandle(VipsHandle&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
    VipsHandle& operator=(VipsHandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            image_ = other.image_;
            other.image_ = nullptr;
        }
        return *this;
    }
    VipsImage* get() const { return image_; }
    // Where an operation puts its output; the old image is released first.
    VipsImage** out()
    {
        Reset();
        return &image_;
    }
    explicit operator bool() const { return image_ != nullptr; }
    void Reset()
    {
        if (image_)
            g_object_unref(image_);
        image_ = nullptr;
    }

private:
    VipsImage* image_ = nullptr;
};

} // namespace quorvant
