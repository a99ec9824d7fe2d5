// The clipboard export: the bitmap record and pixel rows it leaves on the
// process's clipboard for every kind of image, the refusals and failures with
// their printed system texts, and the hand-over to a desktop clipboard tool.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "image/Image.h"
#include "io/Clipboard.h"
#include "io/ImageFile.h"
#include "IoTestSupport.h"
#include "kernels/color/PixelOps.h"
#include "platform/SystemClipboard.h"

using namespace Quorvant;
using namespace QuorvantTest;

namespace {

// Sets or unsets an environment variable for the life of the object.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvSetting()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

Bitmap ClipboardContent()
{
    Bitmap held;
    EXPECT_TRUE(ReadClipboardBitmap(held)) << "the clipboard holds no bitmap";
    return held;
}

const unsigned char* BitmapPixel(const Bitmap& b, std::uint32_t x, std::uint32_t y)
{
    return b.pixels.data() + y * b.record.bmWidthBytes + 4 * x;
}

class ClipboardTest : public DevILTest {
protected:
    // A byte image whose every sample is different.
    static void FillBytes(Image& image, std::uint8_t channels, std::uint32_t width, std::uint32_t height)
    {
        image.Allocate(Image::t_byte, channels, width, height, nullptr);
        image.colorTag = ct_rgb;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t i = 0; i < channels * width; ++i)
                image.Row(y)[i] = static_cast<unsigned char>(11 + 13 * i + 90 * y);
    }

    // A stand-in for a desktop clipboard tool in the scratch folder, found
    // first on the PATH.
    void WriteTool(const char* name, const std::string& body)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, std::vector<unsigned char>(body.begin(), body.end()));
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    std::string RecordingTool() const
    {
        return "#!/bin/sh\nprintf '%s\\n' \"$*\" > " + dir.File("args") + "\ncat > " + dir.File("picture.png") + "\n";
    }
    std::string SearchPath() const { return dir.Path() + ":/usr/bin:/bin"; }

    // No desktop unless a test asks for one: a developer's own clipboard stays untouched.
    EnvSetting noX{"DISPLAY", nullptr};
    EnvSetting noWayland{"WAYLAND_DISPLAY", nullptr};
};

TEST_F(ClipboardTest, ColourImageOfWidthThreeFillsTheRecordAndPadsTheRow)
{
    Image image("picture", ct_rgb);
    FillBytes(image, 3, 3, 2);
    CaptureOutput out;
    EXPECT_TRUE(CopyToClipboard(image));
    EXPECT_EQ(out.Text(), "");
    const Bitmap held = ClipboardContent();
    EXPECT_EQ(held.record.bmType, 0);
    EXPECT_EQ(held.record.bmWidth, 3);
    EXPECT_EQ(held.record.bmHeight, 2);
    EXPECT_EQ(held.record.bmWidthBytes, 16);
    EXPECT_EQ(held.record.bmPlanes, 1);
    EXPECT_EQ(held.record.bmBitsPixel, 32);
    ASSERT_EQ(held.pixels.size(), 32u);
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 3; ++x) {
            const unsigned char* px = BitmapPixel(held, x, y);
            EXPECT_EQ(px[0], image.Row(y)[3 * x + 0]);
            EXPECT_EQ(px[1], image.Row(y)[3 * x + 1]);
            EXPECT_EQ(px[2], image.Row(y)[3 * x + 2]);
            EXPECT_EQ(px[3], 0);
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(BitmapPixel(held, 3, y)[k], 0) << "fourth pixel of row " << y;
    }
    // The clipboard was closed again.
    EXPECT_TRUE(OpenClipboard());
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, GreyAndFourChannelImagesKeepTheirBytes)
{
    // Grey: the byte three times, then 0.
    Image grey("grey", ct_rgb);
    FillBytes(grey, 1, 5, 3);
    ASSERT_TRUE(CopyToClipboard(grey));
    Bitmap held = ClipboardContent();
    EXPECT_EQ(held.record.bmWidthBytes, 24);
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
            const unsigned char* px = BitmapPixel(held, x, y);
            const unsigned char v = grey.Row(y)[x];
            EXPECT_EQ(px[0], v);
            EXPECT_EQ(px[1], v);
            EXPECT_EQ(px[2], v);
            EXPECT_EQ(px[3], 0);
        }

    // Four channels: the row as it is, and a zero pixel after an odd width.
    Image alpha("alpha", ct_rgb);
    FillBytes(alpha, 4, 3, 2);
    ASSERT_TRUE(CopyToClipboard(alpha));
    held = ClipboardContent();
    EXPECT_EQ(held.record.bmWidthBytes, 16);
    for (std::uint32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(std::memcmp(BitmapPixel(held, 0, y), alpha.Row(y), 12), 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(BitmapPixel(held, 3, y)[k], 0);
    }
}

TEST_F(ClipboardTest, FloatImagesAreConvertedToDisplayBytes)
{
    // Lab becomes blue, green, red as the conversion makes it.
    Image lab(4, 2, "Lab", nullptr, ct_lab);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            float* px = lab.FloatRow(y) + 3 * x;
            px[0] = 30.0f + 15.0f * x;
            px[1] = 40.0f - 25.0f * y;
            px[2] = -20.0f + 10.0f * x;
        }
    Image expected("expected", ct_rgb);
    ConvertLabToBgr(lab, expected);
    ASSERT_TRUE(CopyToClipboard(lab));
    Bitmap held = ClipboardContent();
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(BitmapPixel(held, x, y)[k], expected.Row(y)[3 * x + k]);

    // A single float channel becomes grey bytes of value x 255.
    Image single("single", ct_single);
    single.Allocate(Image::t_float, 1, 3, 1, nullptr);
    const float values[3] = {0.0f, 0.2f, 1.5f};
    std::memcpy(single.FloatRow(0), values, sizeof values);
    ASSERT_TRUE(CopyToClipboard(single));
    held = ClipboardContent();
    const unsigned char bytes[3] = {0, 51, 255};
    for (std::uint32_t x = 0; x < 3; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(BitmapPixel(held, x, 0)[k], bytes[x]) << x;
}

TEST_F(ClipboardTest, TwoChannelImageIsRefusedWithoutTouchingTheClipboard)
{
    Image kept("kept", ct_rgb);
    FillBytes(kept, 3, 2, 2);
    ASSERT_TRUE(CopyToClipboard(kept));
    Image two("two", ct_rgb);
    FillBytes(two, 2, 2, 2);
    CaptureOutput out;
    EXPECT_FALSE(CopyToClipboard(two));
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(ClipboardContent().record.bmWidth, 2); // still the earlier bitmap
    EXPECT_TRUE(OpenClipboard());
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, ClipboardHeldOpenElsewherePrintsTheSystemText)
{
    Image image("picture", ct_rgb);
    FillBytes(image, 3, 2, 2);
    ASSERT_TRUE(OpenClipboard());
    CaptureOutput out;
    EXPECT_FALSE(CopyToClipboard(image));
    EXPECT_EQ(out.Take(), std::string(std::strerror(EBUSY)) + "\n");
    EXPECT_TRUE(CloseClipboard());
    // Closing twice is an error of its own.
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(errno, EPERM);
}

TEST_F(ClipboardTest, DesktopToolReceivesThePictureAsPng)
{
    struct Case {
        const char* tool;
        const char* variable;
        const char* args;
    } cases[] = {{"xclip", "DISPLAY", "-selection clipboard -t image/png -i\n"},
                 {"wl-copy", "WAYLAND_DISPLAY", "--type image/png\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        WriteTool(c.tool, RecordingTool());
        EnvSetting path("PATH", SearchPath().c_str());
        EnvSetting desktop(c.variable, c.variable[0] == 'D' ? ":99" : "wayland-9");
        Image image("picture", ct_rgb);
        FillBytes(image, 3, 5, 3);
        CaptureOutput out;
        EXPECT_TRUE(CopyToClipboard(image));
        EXPECT_EQ(out.Text(), "");
        const std::vector<unsigned char> args = ReadBytes(dir.File("args"));
        EXPECT_EQ(std::string(args.begin(), args.end()), c.args);

        std::uint32_t w = 0, h = 0;
        std::int32_t stride = 0;
        std::uint8_t channels = 0;
        unsigned char* pixels = nullptr;
        ASSERT_EQ(LoadImageFile(dir.File("picture.png").c_str(), w, h, stride, channels, pixels, true), fr_ok);
        EXPECT_EQ(w, 5u);
        EXPECT_EQ(h, 3u);
        for (std::uint32_t y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(pixels + y * stride, image.Row(y), 15), 0) << "row " << y;
        std::free(pixels);
        EXPECT_EQ(ClipboardContent().record.bmWidth, 5);
        std::remove(dir.File(c.tool).c_str());
        std::remove(dir.File("picture.png").c_str());
    }
}

TEST_F(ClipboardTest, RefusedHandOverIsPrintedAndLeavesTheClipboardEmpty)
{
    WriteTool("xclip", "#!/bin/sh\ncat > /dev/null\nexit 3\n");
    EnvSetting path("PATH", SearchPath().c_str());
    EnvSetting desktop("DISPLAY", ":99");
    Image image("picture", ct_rgb);
    FillBytes(image, 3, 2, 2);
    CaptureOutput out;
    EXPECT_TRUE(CopyToClipboard(image));
    EXPECT_EQ(out.Take(), std::string(std::strerror(EIO)) + "\n");
    Bitmap held;
    EXPECT_FALSE(ReadClipboardBitmap(held));
}

TEST_F(ClipboardTest, WithoutADesktopNoToolIsRun)
{
    WriteTool("xclip", RecordingTool());
    WriteTool("wl-copy", RecordingTool());
    EnvSetting path("PATH", SearchPath().c_str());
    Image image("picture", ct_rgb);
    FillBytes(image, 3, 2, 2);
    EXPECT_TRUE(CopyToClipboard(image));
    EXPECT_FALSE(FileExists(dir.File("args")));
    EXPECT_EQ(ClipboardContent().record.bmWidth, 2);
}

TEST_F(ClipboardTest, PngOfALargeBitmapSpansSeveralStoredBlocks)
{
    // 200 x 200: 120200 bytes of rows, more than one stored block holds.
    Image image("picture", ct_rgb);
    FillBytes(image, 3, 200, 200);
    ASSERT_TRUE(CopyToClipboard(image));
    const std::vector<unsigned char> png = EncodeBitmapPng(ClipboardContent());
    WriteBytes(dir.File("large.png"), png);
    std::uint32_t w = 0, h = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    CaptureOutput out;
    ASSERT_EQ(LoadImageFile(dir.File("large.png").c_str(), w, h, stride, channels, pixels, true), fr_ok);
    EXPECT_EQ(out.Text(), "");
    ASSERT_EQ(w, 200u);
    ASSERT_EQ(h, 200u);
    for (std::uint32_t y = 0; y < 200; ++y)
        ASSERT_EQ(std::memcmp(pixels + y * stride, image.Row(y), 600), 0) << "row " << y;
    std::free(pixels);
}

TEST(SystemClipboardLayer, StepsOutOfOrderFailWithTheirErrors)
{
    errno = 0;
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(SetClipboardBitmap(nullptr));
    EXPECT_EQ(errno, EPERM);
    ASSERT_TRUE(OpenClipboard());
    EXPECT_FALSE(SetClipboardBitmap(nullptr));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(CloseClipboard());

    BitmapRecord bad;
    bad.bmWidth = 2;
    bad.bmHeight = 2;
    bad.bmWidthBytes = 8;
    bad.bmPlanes = 1;
    bad.bmBitsPixel = 24;
    unsigned char bits[16] = {};
    bad.bmBits = bits;
    EXPECT_EQ(CreateBitmapIndirect(bad), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

} // namespace
