#include "image/Image.h"

#include <cstdlib>
#include <cstring>
#include <new>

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
    const std::uint32_t s = BytesPerSample(format) * nChannels * width;
    return static_cast<std::int32_t>(s % 4 ? s - s % 4 + 4 : s);
}

void Image::ReleaseBuffer()
{
    if (!borrowed)
        std::free(data);
    data = nullptr;
}

bool Image::OwnsShape(Format format_, std::uint32_t nChannels_, std::uint32_t width_,
                      std::uint32_t height_) const
{
    return !borrowed && width == width_ && height == height_ && nChannels == nChannels_ &&
           format == format_;
}

void Image::NewBuffer(Format format_, std::uint32_t nChannels_, std::uint32_t width_, std::uint32_t height_)
{
    ReleaseBuffer();
    borrowed = false;
    format = format_;
    nChannels = static_cast<std::uint8_t>(nChannels_);
    width = width_;
    height = height_;
    stride = StrideFor(format_, nChannels_, width_);
    const std::size_t bytes = ByteSize();
    if (bytes == 0)
        return;
    data = static_cast<unsigned char*>(std::malloc(bytes));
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

void Image::ShareDataAndName(const Image& src)
{
    name = src.name;
    ShareData(src);
}

} // namespace Quorvant
