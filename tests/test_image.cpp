#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "image/Image.h"
#include "platform/LargeBuffers.h"
#include "kernels/color/PixelOps.h"
#include "TestSupport.h"

using Quorvant::Image;

#if defined(__SANITIZE_ADDRESS__)
// Let a failed huge allocation return null under AddressSanitizer, as the
// plain allocator does, instead of aborting the test run.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

struct StrideCase {
    Image::Format format;
    std::uint32_t channels;
    std::uint32_t width;
    std::int32_t stride;
};

void FillBytes(Image& img, unsigned char seed)
{
    for (std::size_t i = 0; i < img.ByteSize(); ++i)
        img.data[i] = static_cast<unsigned char>(seed + i);
}

} // namespace

// Large picture buffers start on a 2 MB boundary and are whole to their last
// byte; small ones come from the plain allocator; a size that cannot be
// rounded up to whole pages gives no buffer, not a short one. All are
// released with ReleasePictureBuffer, as Image releases them.
TEST(Image, PictureBuffersLargeAndSmall)
{
    for (const std::size_t bytes : {std::size_t{100}, std::size_t{4} << 20, (std::size_t{25} << 20) + 12345}) {
        auto* p = static_cast<unsigned char*>(Quorvant::AllocatePictureBuffer(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        if (bytes >= (std::size_t{4} << 20)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::size_t{2} << 20), 0u) << bytes;
        }
        std::memset(p, 0x5A, bytes);
        EXPECT_EQ(p[bytes - 1], 0x5A);
        Quorvant::ReleasePictureBuffer(p);
    }
    EXPECT_EQ(Quorvant::AllocatePictureBuffer(static_cast<std::size_t>(-1) - 100), nullptr);
}

// A large buffer released while an engine is taken apart is handed out again,
// pages and bytes as they were, to the next request of its size; a request of
// another size does not get it, and whatever a thread is handed is its own
// until it releases it.
TEST(Image, KeptPictureBuffersGoToTheirSizeOnly)
{
    constexpr std::size_t kSize = (std::size_t{9} << 20) + 777, kOther = std::size_t{13} << 20;
    auto* first = static_cast<unsigned char*>(Quorvant::AllocatePictureBuffer(kSize));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x3C, kSize);
    {
        const Quorvant::KeepReleasedBuffers keep;
        Quorvant::ReleasePictureBuffer(first);
    }
    auto* again = static_cast<unsigned char*>(Quorvant::AllocatePictureBuffer(kSize - 500));
    ASSERT_EQ(again, first);
    EXPECT_EQ(again[0], 0x3C);
    EXPECT_EQ(again[kSize - 501], 0x3C);
    {
        const Quorvant::KeepReleasedBuffers keep;
        Quorvant::ReleasePictureBuffer(again);
    }
    // Another size: a buffer of its own, whole, while the kept one may go.
    auto* other = static_cast<unsigned char*>(Quorvant::AllocatePictureBuffer(kOther));
    ASSERT_NE(other, nullptr);
    std::memset(other, 0x11, kOther);
    Quorvant::ReleasePictureBuffer(other);

    // Many threads taking and releasing buffers of two sizes, each released
    // under keeping: none is handed to two threads at once.
    std::vector<std::thread> threads;
    std::atomic<int> clashes{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &clashes] {
            for (int round = 0; round < 40; ++round) {
                const std::size_t bytes = (t + round) % 2 ? kSize : kOther;
                auto* p = static_cast<unsigned char*>(Quorvant::AllocatePictureBuffer(bytes));
                if (!p) {
                    ++clashes;
                    return;
                }
                const auto tag = static_cast<unsigned char>(t * 40 + round);
                std::memset(p, tag, bytes);
                std::this_thread::yield();
                for (std::size_t at = 0; at < bytes; at += 4096)
                    if (p[at] != tag) {
                        ++clashes;
                        break;
                    }
                const Quorvant::KeepReleasedBuffers keep;
                Quorvant::ReleasePictureBuffer(p);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
}

TEST(Image, StrideRule)
{
    const StrideCase cases[] = {
        {Image::t_byte, 3, 5, 16},  {Image::t_byte, 1, 3, 4},  {Image::t_float, 1, 5, 20},
        {Image::t_float, 3, 7, 84}, {Image::t_byte, 4, 3, 12}, {Image::t_byte, 1, 0, 0},
    };
    for (const StrideCase& c : cases) {
        Image img("unspecified", Quorvant::ct_rgb);
        img.Allocate(c.format, c.channels, c.width, 2, nullptr);
        EXPECT_EQ(img.stride, c.stride) << "format " << c.format << ", " << c.channels << " channels, width "
                                        << c.width;
        EXPECT_EQ(Image::StrideFor(c.format, c.channels, c.width), c.stride);
        EXPECT_EQ(img.ByteSize(), static_cast<std::size_t>(c.stride) * 2);
        EXPECT_FALSE(img.borrowed);
    }
}

TEST(Image, FreshAndSizedConstruction)
{
    Image empty("Edges", Quorvant::ct_lightness);
    EXPECT_EQ(empty.name, "Edges");
    EXPECT_EQ(empty.colorTag, Quorvant::ct_lightness);
    EXPECT_EQ(empty.format, Image::t_byte);
    EXPECT_EQ(empty.nChannels, 0);
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.stride, 0);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_FALSE(empty.borrowed);

    std::vector<float> pixels(2 * 3 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0.5f * static_cast<float>(i);
    Image sized(3, 2, "colour", pixels.data(), Quorvant::ct_lab);
    EXPECT_EQ(sized.format, Image::t_float);
    EXPECT_EQ(sized.nChannels, 3);
    EXPECT_EQ(sized.stride, 36);
    ASSERT_NE(sized.data, nullptr);
    EXPECT_NE(static_cast<void*>(sized.data), static_cast<void*>(pixels.data()));
    EXPECT_EQ(std::memcmp(sized.data, pixels.data(), pixels.size() * sizeof(float)), 0);
}

TEST(Image, AllocateReusesBufferOfSameShape)
{
    Image img("temp", Quorvant::ct_lab);
    img.Allocate(Image::t_byte, 3, 5, 4, nullptr);
    FillBytes(img, 7);
    unsigned char* const buffer = img.data;
    const std::vector<unsigned char> before(img.data, img.data + img.ByteSize());

    img.Allocate(Image::t_byte, 3, 5, 4, nullptr);
    EXPECT_EQ(img.data, buffer);
    EXPECT_EQ(std::vector<unsigned char>(img.data, img.data + img.ByteSize()), before);
    EXPECT_EQ(img.colorTag, Quorvant::ct_lab);
    EXPECT_EQ(img.name, "temp");

    std::vector<unsigned char> fresh(img.ByteSize(), 0xA5);
    img.Allocate(Image::t_byte, 3, 5, 4, fresh.data());
    EXPECT_EQ(img.data, buffer);
    EXPECT_EQ(std::vector<unsigned char>(img.data, img.data + img.ByteSize()), fresh);

    img.Allocate(Image::t_float, 3, 5, 4, nullptr);
    EXPECT_EQ(img.stride, 60);
    EXPECT_EQ(img.format, Image::t_float);
}

TEST(Image, ReshapeLikeSameShapeOnlyChangesTag)
{
    Image src("src", Quorvant::ct_lab);
    src.Allocate(Image::t_float, 3, 4, 3, nullptr);
    Image img("out", Quorvant::ct_rgb);
    img.Allocate(Image::t_float, 3, 4, 3, nullptr);
    FillBytes(img, 1);
    unsigned char* const buffer = img.data;
    const std::vector<unsigned char> before(img.data, img.data + img.ByteSize());

    img.ReshapeLike(src);
    EXPECT_EQ(img.colorTag, Quorvant::ct_lab);
    EXPECT_EQ(img.data, buffer);
    EXPECT_EQ(std::vector<unsigned char>(img.data, img.data + img.ByteSize()), before);
    EXPECT_EQ(img.name, "out");
}

TEST(Image, ReshapeLikeTakesShapeButComputesItsOwnStride)
{
    // A view onto a padded buffer: 2 float pixels per row, rows 16 bytes apart.
    std::vector<float> padded(4 * 3, 1.0f);
    Image view("view", Quorvant::ct_single);
    view.Wrap(2, 3, 1, Image::t_float, 16, reinterpret_cast<unsigned char*>(padded.data()), Quorvant::ct_single);

    Image img("copy", Quorvant::ct_rgb);
    img.ReshapeLike(view);
    EXPECT_EQ(img.width, 2u);
    EXPECT_EQ(img.height, 3u);
    EXPECT_EQ(img.nChannels, 1);
    EXPECT_EQ(img.format, Image::t_float);
    EXPECT_EQ(img.stride, 8);
    EXPECT_EQ(img.colorTag, Quorvant::ct_single);
    EXPECT_FALSE(img.borrowed);
}

TEST(Image, ViewsGetFreshBuffersAndNeverFreeWhatTheyShow)
{
    Image owner("Lab", Quorvant::ct_lab);
    owner.Allocate(Image::t_float, 3, 4, 4, nullptr);
    FillBytes(owner, 3);
    const std::vector<unsigned char> original(owner.data, owner.data + owner.ByteSize());

    // A view of the same shape does not count as having that shape.
    Image reshaped("reshaped", Quorvant::ct_rgb);
    reshaped.ShareData(owner);
    EXPECT_TRUE(reshaped.borrowed);
    EXPECT_EQ(reshaped.data, owner.data);
    reshaped.ReshapeLike(owner);
    EXPECT_FALSE(reshaped.borrowed);
    EXPECT_NE(reshaped.data, owner.data);
    std::memset(reshaped.data, 0, reshaped.ByteSize());

    Image allocated("allocated", Quorvant::ct_rgb);
    allocated.ShareData(owner);
    allocated.Allocate(Image::t_float, 3, 4, 4, nullptr);
    EXPECT_FALSE(allocated.borrowed);
    EXPECT_NE(allocated.data, owner.data);
    std::memset(allocated.data, 0, allocated.ByteSize());

    {
        Image view("view", Quorvant::ct_rgb);
        view.ShareData(owner);
    }
    // The lent buffer is intact: nothing was written to or freed through the views
    // (AddressSanitizer reports a free of a buffer still owned by `owner`).
    EXPECT_EQ(std::vector<unsigned char>(owner.data, owner.data + owner.ByteSize()), original);

    // A view of a buffer that is not from the heap at all.
    std::vector<unsigned char> outside(16, 9);
    {
        Image wrapped("wrapped", Quorvant::ct_rgb);
        wrapped.Wrap(4, 1, 3, Image::t_byte, 16, outside.data(), Quorvant::ct_rgb);
        wrapped.Wrap(4, 1, 3, Image::t_byte, 16, outside.data(), Quorvant::ct_rgb);
    }
    EXPECT_EQ(outside, std::vector<unsigned char>(16, 9));
}

TEST(Image, ShareDataKeepsNameShareDataAndNameTakesIt)
{
    Image owner("Sharpened", Quorvant::ct_lab);
    owner.Allocate(Image::t_float, 3, 2, 2, nullptr);

    Image view("mine", Quorvant::ct_rgb);
    view.ShareData(owner);
    EXPECT_EQ(view.name, "mine");
    EXPECT_EQ(view.colorTag, Quorvant::ct_lab);
    EXPECT_EQ(view.stride, owner.stride);
    EXPECT_EQ(view.width, 2u);

    Image named("mine", Quorvant::ct_rgb);
    named.ShareDataAndName(owner);
    EXPECT_EQ(named.name, "Sharpened");
    EXPECT_TRUE(named.borrowed);
    EXPECT_EQ(named.data, owner.data);
}

TEST(Image, CopyFromIsDeepAndKeepsName)
{
    Image src("Quantized", Quorvant::ct_lab);
    src.Allocate(Image::t_byte, 3, 5, 2, nullptr);
    FillBytes(src, 11);
    Image copy("copy", Quorvant::ct_rgb);
    copy.CopyFrom(src);
    EXPECT_NE(copy.data, src.data);
    EXPECT_EQ(copy.stride, 16);
    EXPECT_EQ(copy.colorTag, Quorvant::ct_lab);
    EXPECT_EQ(copy.name, "copy");
    EXPECT_EQ(std::memcmp(copy.data, src.data, src.ByteSize()), 0);
}

TEST(Image, DestructionLeavesDeletedRecord)
{
    // The destructor's last writes are observed in the object's storage, which
    // outlives it here; the name is short enough to stay in the string's own storage.
    alignas(Image) unsigned char storage[sizeof(Image)];
    Image* img = new (storage) Image("Center", Quorvant::ct_lightness);
    img->Allocate(Image::t_float, 1, 8, 8, nullptr);
    img->~Image();
    EXPECT_EQ(img->name, "deleted!");
    EXPECT_EQ(img->width, 0u);
    EXPECT_EQ(img->height, 0u);
    EXPECT_EQ(img->stride, 0);
    EXPECT_EQ(img->nChannels, 0);
    EXPECT_EQ(img->format, Image::t_byte);
    EXPECT_EQ(img->data, nullptr);
    EXPECT_FALSE(img->borrowed);
}

TEST(Image, FailedAllocationThrowsAndLeavesNoBuffer)
{
    struct Huge {
        Image::Format format;
        std::uint32_t channels, width, height;
    };
    const Huge cases[] = {
        {Image::t_float, 4, 1u << 30, 2},        // row too wide for a 32-bit stride
        {Image::t_float, 1, 1u << 23, 1u << 22}, // 128 TiB: representable, but no allocator gives it
    };
    for (const Huge& c : cases) {
        Image img("victim", Quorvant::ct_lab);
        img.Allocate(Image::t_float, 3, 4, 4, nullptr);
        std::vector<unsigned char> pixels(64, 0x5A);
        EXPECT_THROW(img.Allocate(c.format, c.channels, c.width, c.height, pixels.data()), std::bad_alloc);
        EXPECT_EQ(img.data, nullptr);
        EXPECT_EQ(img.width, 0u);
        EXPECT_EQ(img.height, 0u);
        EXPECT_EQ(img.stride, 0);
        EXPECT_FALSE(img.borrowed);
        // Pixel operations on the failed image touch nothing.
        const float white[3] = {100.0f, 0.0f, 0.0f};
        Quorvant::Fill(img, white);

        Image shape("shape", Quorvant::ct_lab);
        shape.Wrap(c.width, c.height, c.channels, c.format, 0, nullptr, Quorvant::ct_lab);
        Image reshaped("reshaped", Quorvant::ct_rgb);
        EXPECT_THROW(reshaped.ReshapeLike(shape), std::bad_alloc);
        EXPECT_EQ(reshaped.data, nullptr);
        EXPECT_EQ(reshaped.height, 0u);
    }
}
