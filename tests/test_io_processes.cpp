// The load and copy-out stages: their construction, what each execution
// prints, the pictures they deliver, the failures that leave the graph as it
// was, and a file travelling through both ends of a small graph.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PngFixtures.h"
#include "framework/Process.h"
#include "image/Image.h"
#include "io/ImageFile.h"
#include "io/IOProcesses.h"
#include "IoTestSupport.h"
#include "kernels/color/PixelOps.h"
#include "parameters/Parameter.h"

using namespace Quorvant;
using namespace QuorvantTest;

namespace {

// A source stage whose first image a test fills directly.
class TestSourceStage : public Process {
public:
    TestSourceStage() : Process("TestSourceStage") { images.push_back(new Image("Picture", ct_rgb)); }
    bool Execute() override { return true; }
    Image& Picture() { return *images[0]; }
};

// Everything one callback call carried, the pixels copied out.
struct CallbackCall {
    int width, height, stride, channels;
    bool pixelsNull;
    std::vector<unsigned char> bytes;
};
struct CallbackLog {
    std::vector<CallbackCall> calls;
    std::uintptr_t lastUser = 0;
};

void RecordPicture(int width, int height, unsigned char* pixels, int stride, int channels, std::uintptr_t user)
{
    CallbackLog* log = reinterpret_cast<CallbackLog*>(user);
    CallbackCall call{width, height, stride, channels, pixels == nullptr, {}};
    if (pixels)
        call.bytes.assign(pixels, pixels + static_cast<std::size_t>(stride) * height);
    log->calls.push_back(call);
    log->lastUser = user;
}

// Bytes of a 3-channel byte image: the meaningful samples of each row only.
std::vector<unsigned char> PixelBytes(const unsigned char* data, std::uint32_t width, std::uint32_t height,
                                      std::int32_t stride, std::uint32_t channels)
{
    std::vector<unsigned char> out;
    for (std::uint32_t y = 0; y < height; ++y)
        out.insert(out.end(), data + y * stride, data + y * stride + width * channels);
    return out;
}
std::vector<unsigned char> PixelBytes(const Image& image)
{
    return PixelBytes(image.data, image.width, image.height, image.stride, image.nChannels);
}

// The Lab image that the conversion makes of a packed BGR picture.
void LabOf(const BgrPicture& picture, Image& lab, bool swapRedBlue = false)
{
    Image bytes("reference", ct_rgb);
    bytes.Allocate(Image::t_byte, 3, picture.width, picture.height, nullptr);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x)
            for (int k = 0; k < 3; ++k)
                bytes.Row(y)[x * 3 + k] = picture.Pixel(x, y)[swapRedBlue ? 2 - k : k];
    ConvertBgrToLab(bytes, lab);
}

void ExpectSameFloats(const Image& actual, const Image& expected)
{
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.nChannels, expected.nChannels);
    ASSERT_EQ(actual.format, expected.format);
    for (std::uint32_t y = 0; y < actual.height; ++y)
        ASSERT_EQ(std::memcmp(actual.Row(y), expected.Row(y), actual.width * actual.nChannels * 4), 0) << "row " << y;
}

class IOProcessTest : public DevILTest {
protected:
    // A small bottom-up bitmap of known colours.
    std::string WritePicture(const std::string& name, const BgrPicture& picture)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, EncodeBottomUpBmp(picture));
        return path;
    }
};

// ---------------------------------------------------------------------------
// LoadProcess

TEST_F(IOProcessTest, LoadProcessRegistersItsParametersAndLabImage)
{
    CaptureOutput out;
    auto load = std::make_unique<LoadProcess>();
    EXPECT_EQ(out.Take(), "Created process: LoadProcess\n"
                          "Reload         : Set to TRUE       (b)\n"
                          "SwapRedBlue    : Set to TRUE       (b)\n");
    EXPECT_EQ(FindProcess("LoadProcess"), load.get());
    EXPECT_EQ(load->imagePath, "../../media/babe.jpg");
    ASSERT_EQ(load->parameters.size(), 2u);
    EXPECT_EQ(load->parameters[0], FindParameter("Reload"));
    EXPECT_EQ(load->parameters[0]->comment,
              "Load the image again from disk. This will generally reset the entire filter framework.");
    EXPECT_EQ(load->parameters[1], FindParameter("SwapRedBlue"));
    EXPECT_EQ(load->parameters[1]->comment,
              "Set to true if you want to swap the red and blur color channel when loading images.");
    ASSERT_EQ(load->images.size(), 1u);
    EXPECT_EQ(load->images[0]->name, "Lab");
    EXPECT_EQ(load->images[0]->colorTag, ct_lab);
    EXPECT_EQ(load->images[0]->data, nullptr);
    load.reset();
    EXPECT_EQ(FindProcess("LoadProcess"), nullptr);
    EXPECT_EQ(FindParameter("Reload"), nullptr);
    EXPECT_EQ(FindParameter("SwapRedBlue"), nullptr);
}

TEST_F(IOProcessTest, LoadProcessConvertsTheFileIntoLab)
{
    const BgrPicture picture = GradientPicture(5, 3);
    const std::string path = WritePicture("gradient.bmp", picture);
    auto load = std::make_unique<LoadProcess>();
    load->SetImagePath(path.c_str());
    CaptureOutput out;
    EXPECT_TRUE(load->Execute());
    EXPECT_EQ(out.Take(), "LoadProcess: Processing...\n"
                          "LoadProcess::Execute: Image '" +
                              path + "' loaded successfully (24 bpp, 5 x 3)\n");
    const Image& lab = *load->GetImage("Lab");
    EXPECT_EQ(lab.colorTag, ct_lab);
    EXPECT_EQ(lab.format, Image::t_float);
    Image expected("expected", ct_rgb);
    LabOf(picture, expected);
    ExpectSameFloats(lab, expected);
}

TEST_F(IOProcessTest, SwapRedBlueFalseExchangesRedAndBlueOnTheNextLoad)
{
    const BgrPicture picture = GradientPicture(3, 2);
    const std::string path = WritePicture("swap.bmp", picture);
    auto load = std::make_unique<LoadProcess>();
    load->SetImagePath(path.c_str());
    load->Validate();
    ASSERT_TRUE(load->valid);

    // The change notification invalidates the stage and loads the file again.
    CaptureOutput out;
    load->GetParameter("SwapRedBlue")->SetBool(false, true);
    EXPECT_NE(out.Text().find("LoadProcess::Execute: Image '" + path + "' loaded successfully (24 bpp, 3 x 2)\n"),
              std::string::npos)
        << out.Text();
    EXPECT_TRUE(load->valid);
    Image swapped("expected", ct_rgb);
    LabOf(picture, swapped, true);
    ExpectSameFloats(*load->GetImage("Lab"), swapped);
}

TEST_F(IOProcessTest, FailedLoadsReportTheirReasonAndKeepThePreviousPicture)
{
    const BgrPicture picture = GradientPicture(5, 3);
    const std::string good = WritePicture("good.bmp", picture);
    std::filesystem::create_directory(dir.File("folder"));
    WriteBytes(dir.File("empty.png"), {});
    std::vector<unsigned char> jpeg = ReadBytes(PhotoPath("rocket.jpg"));
    jpeg.resize(jpeg.size() / 4);
    WriteBytes(dir.File("cut.jpg"), jpeg);

    auto load = std::make_unique<LoadProcess>();
    load->SetImagePath(good.c_str());
    ASSERT_TRUE(load->Execute());
    const Image& lab = *load->GetImage("Lab");
    const unsigned char* buffer = lab.data;
    Image expected("expected", ct_rgb);
    LabOf(picture, expected);

    // A file that is read and refused adds the image layer's own line first.
    struct Case {
        std::string path;
        const char* reason;
        std::string refusal;
    } cases[] = {{dir.File("missing.png"), "File not found.", ""},
                 {dir.File("empty.png"), "Format or sub-format not supported.", "is empty"},
                 {dir.File("cut.jpg"), "Format or sub-format not supported.",
                  "could not be decoded as a JPEG picture (damaged or of an unsupported kind)"},
                 {dir.File("folder.jpg"), "File not found.", ""},
                 {dir.File("folder"), "Format or sub-format not supported.", "could not be read: Is a directory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        load->SetImagePath(c.path.c_str());
        CaptureOutput out;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(load->Execute());
        testing::internal::GetCapturedStderr();
        const std::string refusal = c.refusal.empty() ? "" : "LoadImageFile: '" + c.path + "' " + c.refusal + "\n";
        EXPECT_EQ(out.Take(), "LoadProcess: Processing...\n" + refusal + "LoadProcess::Execute: Could not load '" +
                                  c.path + "', Reason: " + c.reason +
                                  "'... Cannot continue\nTry loading a different image\n");
        EXPECT_EQ(lab.data, buffer);
        ExpectSameFloats(lab, expected);
        DrainDevILErrors();
    }
}

TEST_F(IOProcessTest, GreyAndPaletteFilesLoadAsColourPictures)
{
    WriteBytes(dir.File("grey.png"), GreyPhotoPng());
    WriteBytes(dir.File("palette.png"), PalettePng());
    auto load = std::make_unique<LoadProcess>();
    struct Case {
        const char* file;
        const char* size;
        bool grey;
    } cases[] = {{"grey.png", "512 x 512", true}, {"palette.png", "10 x 10", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.File(c.file);
        load->SetImagePath(path.c_str());
        CaptureOutput out;
        ASSERT_TRUE(load->Execute());
        EXPECT_EQ(out.Take(), "LoadProcess: Processing...\nLoadProcess::Execute: Image '" + path +
                                  "' loaded successfully (24 bpp, " + c.size + ")\n");
        const Image& lab = *load->GetImage("Lab");
        float largestChroma = 0.0f;
        for (std::uint32_t y = 0; y < lab.height; ++y)
            for (std::uint32_t x = 0; x < lab.width; ++x) {
                const float* px = lab.FloatRow(y) + 3 * x;
                largestChroma = std::max({largestChroma, std::abs(px[1]), std::abs(px[2])});
            }
        // Equal blue, green and red bytes carry almost no chroma.
        if (c.grey)
            EXPECT_LT(largestChroma, 0.5f);
        else
            EXPECT_GT(largestChroma, 10.0f);
    }
}

TEST_F(IOProcessTest, BareFileNameWarnsNoneGivenAndLoadsFromTheHeader)
{
    // A PNG: DevIL recognises its header at the first try, so no failed
    // attempts of other readers are queued and printed.
    const std::string path = dir.File("picturewithoutextension");
    const BgrPicture picture = GradientPicture(3, 3);
    ASSERT_EQ(SaveImageFile((path + ".png").c_str(), 3, 3, 9, 3, picture.bgr.data()), fr_ok);
    std::filesystem::rename(path + ".png", path);
    auto load = std::make_unique<LoadProcess>();
    load->SetImagePath(path.c_str());
    CaptureOutput out;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load->Execute());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pixmill.dll Warning: The given file extension (None given) is not recognized.\n"
              "Trying to infer format from header. This may fail!\n");
    EXPECT_EQ(out.Take(), "LoadProcess: Processing...\n"
                          "LoadProcess::Execute: Image '" +
                              path + "' loaded successfully (24 bpp, 3 x 3)\n");
}

TEST_F(IOProcessTest, NullPathWithoutATerminalIsACancelledDialog)
{
    // Standard input from /dev/null: nobody can answer the dialog.
    const int saved = ::dup(STDIN_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(saved, 0);
    ASSERT_GE(null, 0);
    ::dup2(null, STDIN_FILENO);
    ::close(null);

    auto load = std::make_unique<LoadProcess>();
    testing::internal::CaptureStderr();
    load->SetImagePath(nullptr);
    const std::string prompt = testing::internal::GetCapturedStderr();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);

    EXPECT_EQ(prompt, "");
    EXPECT_EQ(load->imagePath, "");
    CaptureOutput out;
    EXPECT_FALSE(load->Execute());
    EXPECT_EQ(out.Take(), "LoadProcess: Processing...\n"
                          "LoadProcess::Execute: Could not load '', Reason: File not found.'... Cannot continue\n"
                          "Try loading a different image\n");
}

TEST_F(IOProcessTest, LoadProcessWithoutItsLabImageReportsAFailure)
{
    auto load = std::make_unique<LoadProcess>();
    delete load->images[0];
    load->images.clear();
    CaptureOutput out;
    EXPECT_FALSE(load->Execute());
    EXPECT_EQ(out.Take(), "LoadProcess: Processing...\nFAILURE (.\\IOProcesses : 78)\nimg\n");
}

// ---------------------------------------------------------------------------
// CopyOutProcess

class CopyOutTest : public IOProcessTest {
protected:
    void SetUp() override
    {
        IOProcessTest::SetUp();
        CaptureOutput quiet;
        source = std::make_unique<TestSourceStage>();
        copyOut = std::make_unique<CopyOutProcess>();
        Connect(source.get(), copyOut.get());
    }
    void TearDown() override
    {
        CaptureOutput quiet;
        copyOut.reset();
        source.reset();
        IOProcessTest::TearDown();
    }
    // A 3-channel Lab picture with a spread of colours.
    void MakeLab(std::uint32_t width, std::uint32_t height)
    {
        Image& lab = source->Picture();
        lab.Allocate(Image::t_float, 3, width, height, nullptr);
        lab.colorTag = ct_lab;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                float* px = lab.FloatRow(y) + 3 * x;
                px[0] = 20.0f + 15.0f * x;
                px[1] = -30.0f + 20.0f * y;
                px[2] = 25.0f - 10.0f * x;
            }
    }
    void Run()
    {
        CaptureOutput quiet;
        source->valid = false;
        copyOut->valid = false;
        source->Validate();
    }

    std::unique_ptr<TestSourceStage> source;
    std::unique_ptr<CopyOutProcess> copyOut;
    CallbackLog log;
};

TEST_F(CopyOutTest, WithoutACallbackExecutionFailsAndSaysSo)
{
    MakeLab(2, 2);
    CaptureOutput out;
    EXPECT_FALSE(copyOut->Execute());
    EXPECT_EQ(out.Take(), "CopyOutProcess: Processing...\n"
                          "CopyOutProcess::Execute: Callback function not set. Use 'SetCallback'\n");
    Run();
    EXPECT_FALSE(copyOut->valid);
}

TEST_F(CopyOutTest, ValidationWaveHandsTheLabPictureToTheCallbackOnce)
{
    MakeLab(5, 2);
    copyOut->SetCallback(&RecordPicture, reinterpret_cast<std::uintptr_t>(&log));
    Run();
    EXPECT_TRUE(copyOut->valid);
    ASSERT_EQ(log.calls.size(), 1u);
    const CallbackCall& call = log.calls[0];
    EXPECT_EQ(call.width, 5);
    EXPECT_EQ(call.height, 2);
    EXPECT_EQ(call.stride, 16);
    EXPECT_EQ(call.channels, 3);
    EXPECT_EQ(log.lastUser, reinterpret_cast<std::uintptr_t>(&log));
    Image expected("expected", ct_rgb);
    ConvertLabToBgr(source->Picture(), expected);
    EXPECT_EQ(PixelBytes(call.bytes.data(), 5, 2, 16, 3), PixelBytes(expected));

    CaptureOutput out;
    EXPECT_TRUE(copyOut->Execute());
    EXPECT_EQ(out.Take(), "CopyOutProcess: Processing...\n");
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(CopyOutTest, LightnessPictureReachesTheCallbackAsGrey)
{
    Image& edges = source->Picture();
    edges.Allocate(Image::t_float, 1, 3, 2, nullptr);
    edges.colorTag = ct_lightness;
    // Lightness shown as grey with 100 white, exactly as a stage's lightness
    // image is exported (MakeDisplayImage): one renderer for both.
    const struct {
        float lightness;
        int grey;
    } values[6] = {{0.0f, 0}, {25.0f, 63}, {50.0f, 127}, {75.0f, 191}, {100.0f, 255}, {60.0f, 153}};
    for (std::uint32_t i = 0; i < 6; ++i)
        edges.FloatRow(i / 3)[i % 3] = values[i].lightness;
    copyOut->SetCallback(&RecordPicture, reinterpret_cast<std::uintptr_t>(&log));
    Run();
    ASSERT_EQ(log.calls.size(), 1u);
    const CallbackCall& call = log.calls[0];
    EXPECT_EQ(call.channels, 3);
    EXPECT_EQ(call.stride, 12);
    Image exported("exported", ct_rgb);
    MakeDisplayImage(edges, exported);
    ASSERT_EQ(exported.nChannels, 1);
    for (std::uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(values[i].lightness);
        const unsigned char* px = &call.bytes[(i / 3) * 12 + (i % 3) * 3];
        EXPECT_EQ(px[0], values[i].grey);
        EXPECT_EQ(px[1], values[i].grey);
        EXPECT_EQ(px[2], values[i].grey);
        EXPECT_EQ(px[0], exported.Row(i / 3)[i % 3]);
    }
}

TEST_F(CopyOutTest, ByteColourPictureIsCopiedAndOtherKindsGiveAnEmptyPicture)
{
    copyOut->SetCallback(&RecordPicture, reinterpret_cast<std::uintptr_t>(&log));
    Image& bytes = source->Picture();
    bytes.Allocate(Image::t_byte, 3, 5, 2, nullptr);
    bytes.colorTag = ct_rgb;
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t i = 0; i < 15; ++i)
            bytes.Row(y)[i] = static_cast<unsigned char>(7 * i + 100 * y);
    Image fetched("unspecified", ct_rgb);
    EXPECT_TRUE(copyOut->FetchOutput(fetched));
    EXPECT_FALSE(fetched.borrowed);
    EXPECT_NE(fetched.data, bytes.data);
    EXPECT_EQ(fetched.stride, 16);
    EXPECT_EQ(PixelBytes(fetched), PixelBytes(bytes));

    // A single float channel that is not lightness is not converted.
    Image& single = source->Picture();
    single.Allocate(Image::t_float, 1, 4, 4, nullptr);
    single.colorTag = ct_single;
    Run();
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].width, 0);
    EXPECT_EQ(log.calls[0].height, 0);
    EXPECT_EQ(log.calls[0].stride, 0);
    EXPECT_EQ(log.calls[0].channels, 0);
    EXPECT_TRUE(log.calls[0].pixelsNull);
}

// The picture handed to the callback is kept between waves: every wave must
// still show exactly its own source, whatever size or kind came before.
TEST_F(CopyOutTest, EachWaveShowsItsOwnPictureWhateverCameBefore)
{
    copyOut->SetCallback(&RecordPicture, reinterpret_cast<std::uintptr_t>(&log));
    const struct {
        std::uint32_t width, height;
        bool lab;
        float shift;
    } waves[] = {{5, 2, true, 0.0f},  {5, 2, true, 7.0f}, {3, 4, true, -5.0f},
                 {4, 4, false, 0.0f}, {2, 3, true, 3.0f}, {5, 2, true, 0.0f}};
    for (const auto& wave : waves) {
        SCOPED_TRACE(testing::Message() << wave.width << " x " << wave.height << (wave.lab ? " Lab" : " single"));
        if (wave.lab) {
            MakeLab(wave.width, wave.height);
            Image& lab = source->Picture();
            for (std::uint32_t y = 0; y < wave.height; ++y)
                lab.FloatRow(y)[0] += wave.shift;
        } else {
            Image& single = source->Picture();
            single.Allocate(Image::t_float, 1, wave.width, wave.height, nullptr);
            single.colorTag = ct_single;
        }
        log.calls.clear();
        Run();
        ASSERT_EQ(log.calls.size(), 1u);
        const CallbackCall& call = log.calls[0];
        if (!wave.lab) {
            EXPECT_EQ(call.width, 0);
            EXPECT_EQ(call.height, 0);
            EXPECT_TRUE(call.pixelsNull);
            continue;
        }
        Image expected("expected", ct_rgb);
        ConvertLabToBgr(source->Picture(), expected);
        ASSERT_EQ(call.width, static_cast<int>(wave.width));
        ASSERT_EQ(call.height, static_cast<int>(wave.height));
        ASSERT_EQ(call.stride, expected.stride);
        EXPECT_EQ(PixelBytes(call.bytes.data(), wave.width, wave.height, call.stride, 3), PixelBytes(expected));
    }
}

namespace {
// A callback that, on its first call, changes the picture and runs the
// copy-out again from inside itself, as a host that sets a parameter from its
// callback does; it keeps the bytes it was handed before and after.
struct NestedWave {
    std::function<void()> nested;
    int calls = 0;
    std::vector<unsigned char> before, after;
};
void ReenterFromCallback(int, int height, unsigned char* pixels, int stride, int, std::uintptr_t user)
{
    NestedWave* wave = reinterpret_cast<NestedWave*>(user);
    if (wave->calls++ > 0 || !pixels)
        return;
    const std::size_t bytes = static_cast<std::size_t>(stride) * height;
    wave->before.assign(pixels, pixels + bytes);
    wave->nested();
    wave->after.assign(pixels, pixels + bytes);
}
} // namespace

// The picture an outer callback reads stays as it was while a wave started
// from inside it hands a larger picture over.
TEST_F(CopyOutTest, AWaveFromInsideTheCallbackLeavesTheOuterPictureAlone)
{
    NestedWave wave;
    wave.nested = [&] {
        MakeLab(40, 30);
        copyOut->Execute();
    };
    copyOut->SetCallback(&ReenterFromCallback, reinterpret_cast<std::uintptr_t>(&wave));
    MakeLab(5, 2);
    Run();
    ASSERT_EQ(wave.calls, 2);
    ASSERT_FALSE(wave.before.empty());
    EXPECT_EQ(wave.after, wave.before);
}

TEST_F(CopyOutTest, MissingSourceImageIsReportedAsAFailure)
{
    copyOut->SetCallback(&RecordPicture, reinterpret_cast<std::uintptr_t>(&log));
    delete source->images[0];
    source->images.clear();
    {
        CaptureOutput out;
        EXPECT_FALSE(copyOut->Execute());
        EXPECT_EQ(out.Take(), "CopyOutProcess: Processing...\nFAILURE (.\\IOProcesses : 222)\nsrc\n");
        EXPECT_FALSE(copyOut->SaveImage(dir.File("never.png").c_str()));
        EXPECT_EQ(out.Take(), "FAILURE (.\\IOProcesses : 222)\nsrc\n");
        EXPECT_TRUE(log.calls.empty());
        EXPECT_FALSE(FileExists(dir.File("never.png")));
    }

    // A copy-out stage with no input at all fails the same way.
    {
        CaptureOutput quiet;
        copyOut.reset();
    }
    auto unlinked = std::make_unique<CopyOutProcess>();
    Image fetched("unspecified", ct_rgb);
    CaptureOutput out;
    EXPECT_FALSE(unlinked->FetchOutput(fetched));
    EXPECT_EQ(out.Take(), "FAILURE (.\\IOProcesses : 222)\nsrc\n");
}

TEST_F(CopyOutTest, SaveImageWritesThePictureWithoutACallback)
{
    MakeLab(5, 3);
    const std::string path = dir.File("saved.png");
    CaptureOutput out;
    EXPECT_TRUE(copyOut->SaveImage(path.c_str()));
    EXPECT_EQ(out.Take(), "CopyOutProcess::SaveImage: Saved '" + path + "' successfully\n");

    Image expected("expected", ct_rgb);
    ConvertLabToBgr(source->Picture(), expected);
    std::uint32_t w = 0, h = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    ASSERT_EQ(LoadImageFile(path.c_str(), w, h, stride, channels, pixels, true), fr_ok);
    EXPECT_EQ(PixelBytes(pixels, w, h, stride, channels), PixelBytes(expected));
    std::free(pixels);
}

TEST_F(CopyOutTest, SaveFailuresPrintTheirReason)
{
    MakeLab(3, 2);
    struct Case {
        std::string path;
        std::string printed;
    } cases[] = {
        {dir.File("noextension"), ""},
        {dir.File("picture.xyz"), "Error: " + std::to_string(IL_INVALID_EXTENSION) + "\n"},
        {dir.File("missing/picture.png"),
         "SaveImageFile: could not write '" + dir.File("missing/picture.png") + "': No such file or directory\n"},
    };
    const char* reasons[] = {"", "Format or sub-format not supported.", "Format or sub-format not supported."};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].path);
        CaptureOutput out;
        EXPECT_FALSE(copyOut->SaveImage(cases[i].path.c_str()));
        EXPECT_EQ(out.Take(), cases[i].printed + "CopyOutProcess::SaveImage: Could not save '" + cases[i].path +
                                  "', Reason: " + reasons[i] + "'... Cannot continue\n");
        EXPECT_FALSE(FileExists(cases[i].path));
        DrainDevILErrors();
    }
}

// ---------------------------------------------------------------------------
// Both ends together

TEST_F(IOProcessTest, ReloadCarriesAFileThroughTheGraphToTheCallback)
{
    const BgrPicture picture = GradientPicture(5, 2);
    const std::string path = WritePicture("through.bmp", picture);
    std::unique_ptr<LoadProcess> load;
    std::unique_ptr<CopyOutProcess> copyOut;
    {
        CaptureOutput quiet;
        load = std::make_unique<LoadProcess>();
        copyOut = std::make_unique<CopyOutProcess>();
        Connect(load.get(), copyOut.get());
    }
    CallbackLog log;
    copyOut->SetCallback(&RecordPicture, reinterpret_cast<std::uintptr_t>(&log));
    load->SetImagePath(path.c_str());
    EXPECT_TRUE(log.calls.empty()); // setting the path loads nothing

    auto out = std::make_unique<CaptureOutput>();
    load->Validate(); // the first wave, as after start-up
    SetFromText("1", load->GetParameter("Reload"), pt_bool, true);
    EXPECT_TRUE(load->valid);
    EXPECT_TRUE(copyOut->valid);
    ASSERT_EQ(log.calls.size(), 2u);
    Image lab("lab", ct_rgb), expected("expected", ct_rgb);
    LabOf(picture, lab);
    ConvertLabToBgr(lab, expected);
    for (const CallbackCall& call : log.calls) {
        EXPECT_EQ(call.width, 5);
        EXPECT_EQ(call.height, 2);
        EXPECT_EQ(call.stride, 16);
        EXPECT_EQ(PixelBytes(call.bytes.data(), 5, 2, 16, 3), PixelBytes(expected));
    }
    // The reload runs the load stage before the copy-out stage.
    const std::string text = out->Take();
    const std::size_t second = text.rfind("LoadProcess: Processing...");
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(second, text.rfind("CopyOutProcess: Processing..."));

    // A failing reload leaves the copy-out stage invalid and the host's last
    // picture as it was.
    load->SetImagePath(dir.File("gone.bmp").c_str());
    SetFromText("1", load->GetParameter("Reload"), pt_bool, true);
    EXPECT_FALSE(load->valid);
    EXPECT_FALSE(copyOut->valid);
    EXPECT_EQ(log.calls.size(), 2u);
    EXPECT_NE(out->Take().find("LoadProcess->Validate: Executing ... FAILED\n"), std::string::npos);
    copyOut.reset();
    load.reset();
}

} // namespace
