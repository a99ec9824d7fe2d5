#include "image/Image.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/LargeBuffers.h"

namespace Quorvant {

Image::Image(const std::string& name_, ColorTag colorTag_) : name(name_), colorTag(colorTag_) {}

Image::Image(std::uint32_t width_, std::uint32_t height_, const std::string& name_, const void* data_,
             ColorTag colorTag_)
    : name(name_), colorTag(colorTag_)
{
    Allocate(t_float, 3, width_, height_, data_);
}

Image::~Image()
{
    ReleaseBuffer();
    width = height = 0;
    stride = 0;
    nChannels = 0;
    format = t_byte;
    borrowed = false;
    data = nullptr;
    name = "deleted!";
}

std::int32_t Image::StrideFor(Format format, std::uint32_t nChannels, std::uint32_t width)
{
    const std::uint64_t s = std::uint64_t{BytesPerSample(format)} * nChannels * width;
    return static_cast<std::int32_t>(s % 4 ? s - s % 4 + 4 : s);
}

void Image::ReleaseBuffer()
{
    if (!borrowed)
        ReleasePictureBuffer(data);
    data = nullptr;
}

bool Image::OwnsShape(Format format_, std::uint32_t nChannels_, std::uint32_t width_, std::uint32_t height_) const
{
    return !borrowed && width == width_ && height == height_ && nChannels == nChannels_ && format == format_;
}

void Image::NewBuffer(Format format_, std::uint32_t nChannels_, std::uint32_t width_, std::uint32_t height_)
{
    ReleaseBuffer();
    borrowed = false;
    format = format_;
    nChannels = static_cast<std::uint8_t>(nChannels_);
    width = width_;
    height = height_;
    // A row wider than the signed 32-bit stride can express, or a buffer larger
    // than the address space, cannot be allocated at all.
    const std::uint64_t rowBytes = std::uint64_t{BytesPerSample(format_)} * nChannels_ * width_;
    const bool representable =
        rowBytes <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) - 3 &&
        (height_ == 0 || (rowBytes + 3) <= std::numeric_limits<std::size_t>::max() / 2 / height_);
    stride = representable ? StrideFor(format_, nChannels_, width_) : 0;
    const std::size_t bytes = ByteSize();
    if (representable && bytes == 0)
        return;
    data = representable ? static_cast<unsigned char*>(AllocatePictureBuffer(bytes)) : nullptr;
    if (!data) {
        // Leave a consistent empty image behind: no pixel can be written.
        width = height = 0;
        stride = 0;
        throw std::bad_alloc();
    }
}

void Image::Allocate(Format format_, std::uint32_t nChannels_, std::uint32_t width_, std::uint32_t height_,
                     const void* src)
{
    if (!OwnsShape(format_, nChannels_, width_, height_))
        NewBuffer(format_, nChannels_, width_, height_);
    if (src && data)
        std::memcpy(data, src, ByteSize());
}

void Image::CopyFrom(const Image& src)
{
    Allocate(src.format, src.nChannels, src.width, src.height, src.data);
    colorTag = src.colorTag;
}

void Image::ReshapeLike(const Image& src)
{
    colorTag = src.colorTag;
    if (!OwnsShape(src.format, src.nChannels, src.width, src.height))
        NewBuffer(src.format, src.nChannels, src.width, src.height);
}

void Image::Wrap(std::uint32_t width_, std::uint32_t height_, std::uint32_t nChannels_, Format format_,
                 std::int32_t stride_, unsigned char* data_, ColorTag colorTag_)
{
    ReleaseBuffer();
    width = width_;
    height = height_;
    nChannels = static_cast<std::uint8_t>(nChannels_);
    format = format_;
    stride = stride_;
    data = data_;
    colorTag = colorTag_;
    borrowed = true;
}

void Image::ShareData(const Image& src)
{
    Wrap(src.width, src.height, src.nChannels, src.format, src.stride, src.data, src.colorTag);
}

void Image::Release()
{
    ReleaseBuffer();
    borrowed = false;
    width = height = 0;
    stride = 0;
}

void Image::ReleaseIfLarge()
{
    if (static_cast<std::uint64_t>(width) * height > kKeptScratchPixels)
        Release();
}

void Image::ShareDataAndName(const Image& src)
{
    name = src.name;
    ShareData(src);
}

} // namespace Quorvant
