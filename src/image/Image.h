#pragma once
// A named pixel buffer: 1 to 4 interleaved channels of floats or bytes, rows
// aligned to 4 bytes. It owns its buffer, or is a view ("borrowed") of a
// buffer that belongs to someone else.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Quorvant {

enum ColorTag : std::int32_t {
    ct_rgb = 0,       // 8-bit display colour, blue in channel 0; also "no meaning yet"
    ct_lab = 3,       // CIE L*a*b* in 3 floats
    ct_single = 4,    // one float channel taken from a non-Lab image
    ct_lightness = 5, // one float channel in lightness units (0..100)
};

class Image {
public:
    enum Format : std::int32_t { t_float = 0, t_byte = 1 };

    bool borrowed = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t stride = 0;
    std::uint8_t nChannels = 0;
    std::string name;
    Format format = t_byte;
    ColorTag colorTag = ct_rgb;
    unsigned char* data = nullptr;

    Image(const std::string& name, ColorTag colorTag);
    // A 3-channel float image with a buffer of its own; copies stride*height
    // bytes from data when data is given.
    Image(std::uint32_t width, std::uint32_t height, const std::string& name, const void* data, ColorTag colorTag);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Bytes per sample: 4 for floats, 1 otherwise.
    static std::uint32_t BytesPerSample(Format format) { return format == t_float ? 4u : 1u; }
    // The row stride for a shape: rounded up to a multiple of 4 bytes.
    static std::int32_t StrideFor(Format format, std::uint32_t nChannels, std::uint32_t width);

    void Allocate(Format format, std::uint32_t nChannels, std::uint32_t width, std::uint32_t height, const void* data);
    void CopyFrom(const Image& src);
    void ReshapeLike(const Image& src);
    void Wrap(std::uint32_t width, std::uint32_t height, std::uint32_t nChannels, Format format, std::int32_t stride,
              unsigned char* data, ColorTag colorTag);
    void ShareData(const Image& src);
    void ShareDataAndName(const Image& src);
    // Frees an owned buffer (a view just lets go) and leaves the image empty:
    // for scratch that is written whole before each use.
    void Release();
    // Release for scratch between the passes of a stage, for large pictures
    // only: up to kKeptScratchPixels it is kept for the next execution.
    // Made afresh on every change, its pages are faulted in by all threads at
    // once (a 1080p bilateral iteration on 15 threads took about 11 ms
    // instead of 2.4); a large photo, where peak memory matters and changes
    // are rare, does not keep it beside every image of the stages below.
    void ReleaseIfLarge();
    static constexpr std::uint64_t kKeptScratchPixels = 16'000'000;

    // Row access helpers for the pixel loops.
    // Signed arithmetic: a view may have a negative stride (bottom-up rows).
    unsigned char* Row(std::uint32_t y) { return data + static_cast<std::ptrdiff_t>(y) * stride; }
    const unsigned char* Row(std::uint32_t y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
    float* FloatRow(std::uint32_t y) { return reinterpret_cast<float*>(Row(y)); }
    const float* FloatRow(std::uint32_t y) const { return reinterpret_cast<const float*>(Row(y)); }
    std::size_t ByteSize() const { return static_cast<std::size_t>(stride) * height; }

private:
    void ReleaseBuffer();
    // Frees an owned buffer, takes the shape and allocates a fresh one.
    void NewBuffer(Format format, std::uint32_t nChannels, std::uint32_t width, std::uint32_t height);
    bool OwnsShape(Format format, std::uint32_t nChannels, std::uint32_t width, std::uint32_t height) const;
};

} // namespace Quorvant
