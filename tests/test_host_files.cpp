// The picture-file functions the engine library exports for hosts
// (QuorvantFiles.h), called as a host calls them, from the loaded library;
// and the hosts' binaries, which must reach the engine only through them.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFiles.h"
#include "PictureDecode.h"
#include "PictureEncode.h"
#include "PictureResize.h"
#include "QuorvantFiles.h"
#include "ScratchDir.h"
#include "TestSupport.h"

namespace {

struct Library {
    void* handle = nullptr;
    decltype(&qvtProbePictureBytes) probe = nullptr;
    decltype(&qvtDecodePictureBytes) decode = nullptr;
    decltype(&qvtFreePlainPicture) freePicture = nullptr;
    decltype(&qvtFormatHoldsSize) holdsSize = nullptr;
    decltype(&qvtEncodePlainPicture) encode = nullptr;
    decltype(&qvtFreeFileBytes) freeBytes = nullptr;
    decltype(&qvtReplaceFile) replace = nullptr;
    decltype(&qvtGetFileLimits) limits = nullptr;
    decltype(&qvtSetFilePixelLimit) setLimit = nullptr;
    decltype(&qvtCheckValueText) checkValue = nullptr;
    decltype(&qvtSetPixelLimit) setEngineLimit = nullptr;
    decltype(&qvtLoadImageFromMemory) loadFromMemory = nullptr;
};

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib_.handle = ::dlopen(QUORVANT_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_.handle, nullptr) << ::dlerror();
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib_.handle, name));
            EXPECT_NE(fn, nullptr) << name;
        };
        bind(lib_.probe, "qvtProbePictureBytes");
        bind(lib_.decode, "qvtDecodePictureBytes");
        bind(lib_.freePicture, "qvtFreePlainPicture");
        bind(lib_.holdsSize, "qvtFormatHoldsSize");
        bind(lib_.encode, "qvtEncodePlainPicture");
        bind(lib_.freeBytes, "qvtFreeFileBytes");
        bind(lib_.replace, "qvtReplaceFile");
        bind(lib_.limits, "qvtGetFileLimits");
        bind(lib_.setLimit, "qvtSetFilePixelLimit");
        bind(lib_.checkValue, "qvtCheckValueText");
        bind(lib_.setEngineLimit, "qvtSetPixelLimit");
        bind(lib_.loadFromMemory, "qvtLoadImageFromMemory");
    }
    void TearDown() override
    {
        if (lib_.handle) {
            if (lib_.setLimit)
                lib_.setLimit(0);
            ::dlclose(lib_.handle);
        }
    }

    // A BMP of the pixels, encoded by the library.
    std::vector<unsigned char> Bmp(const std::vector<unsigned char>& colour, std::uint32_t width, std::uint32_t height)
    {
        unsigned char* bytes = nullptr;
        std::size_t size = 0;
        char error[256] = "unset";
        EXPECT_EQ(lib_.encode(colour.data(), width, height, 3, "bmp", &bytes, &size, error, sizeof error), 1) << error;
        EXPECT_STREQ(error, "");
        std::vector<unsigned char> out(bytes, bytes + size);
        lib_.freeBytes(bytes);
        return out;
    }

    Library lib_;
};

// A refusal is one line of reason; the buffer is always terminated.
void ExpectOneLine(const char* error, const std::string& expected)
{
    EXPECT_EQ(std::string(error), expected);
    EXPECT_EQ(std::strchr(error, '\n'), nullptr);
}

TEST_F(HostFiles, BadInputIsRefusedWithOneLine)
{
    const unsigned char noise[32] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const unsigned char shortBmp[] = {'B', 'M', 0, 0, 0, 0};
    std::uint32_t one[3] = {0, 0, 0};
    const auto* pixel = reinterpret_cast<const unsigned char*>(one);
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    qvtPictureHeader header;
    qvtPlainPicture picture;
    struct Case {
        const char* what;
        std::function<int(char*, int)> call;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"probe of nothing", [&](char* e, int n) { return lib_.probe(noise, 0, 0, &header, e, n); }, "is empty"},
        {"probe of no bytes", [&](char* e, int n) { return lib_.probe(nullptr, 8, 0, &header, e, n); },
         "no bytes were given"},
        {"probe without a header", [&](char* e, int n) { return lib_.probe(noise, sizeof noise, 0, nullptr, e, n); },
         "no header to fill was given"},
        {"probe of noise", [&](char* e, int n) { return lib_.probe(noise, sizeof noise, 0, &header, e, n); },
         "is not a PNG, JPEG, BMP, TGA, TIFF or PNM picture"},
        {"probe of a cut BMP", [&](char* e, int n) { return lib_.probe(shortBmp, sizeof shortBmp, 0, &header, e, n); },
         "has a damaged BMP header (shorter than its headers)"},
        {"decode of a cut PNG", [&](char* e, int n) { return lib_.decode(png, sizeof png, 0, &picture, e, n); },
         "has a damaged PNG header (no image header chunk)"},
        {"decode without a picture", [&](char* e, int n) { return lib_.decode(png, sizeof png, 0, nullptr, e, n); },
         "no picture to decode into was given"},
        {"size of a wide TGA", [&](char* e, int n) { return lib_.holdsSize("tga", 70000, 10, e, n); },
         "TGA holds at most 65535 pixels a side, not 70000 x 10"},
        {"size of no format", [&](char* e, int n) { return lib_.holdsSize(nullptr, 1, 1, e, n); },
         "no format was given"},
        {"encode of two channels",
         [&](char* e, int n) { return lib_.encode(pixel, 1, 1, 2, "bmp", &bytes, &size, e, n); },
         "no picture to write"},
        {"encode of no pixels",
         [&](char* e, int n) { return lib_.encode(nullptr, 1, 1, 3, "bmp", &bytes, &size, e, n); },
         "no picture to write"},
        {"encode of a tall TGA",
         [&](char* e, int n) { return lib_.encode(pixel, 1, 70000, 3, "tga", &bytes, &size, e, n); },
         "TGA holds at most 65535 pixels a side, not 1 x 70000"},
        {"encode without a place",
         [&](char* e, int n) { return lib_.encode(pixel, 1, 1, 3, "bmp", nullptr, &size, e, n); },
         "no format or place for the file's bytes was given"},
        {"replace in a missing folder",
         [&](char* e, int n) { return lib_.replace("/nonexistent-folder/out.png", "x", 1, e, n); },
         "No such file or directory"},
        {"replace of no file", [&](char* e, int n) { return lib_.replace(nullptr, "x", 1, e, n); },
         "no file or no bytes to write were given"},
        {"unknown type", [&](char* e, int n) { return lib_.checkValue("double", "1", -1, e, n); },
         "unknown type 'double'"},
        {"not a value of its type", [&](char* e, int n) { return lib_.checkValue("int", "1.5", -1, e, n); },
         "'1.5' is not a int value"},
        {"not exactly the parameter's type",
         [&](char* e, int n) { return lib_.checkValue("float", "1.5", QVT_UINT, e, n); },
         "the float '1.5' is not exactly a uint"},
        {"a type code of no type", [&](char* e, int n) { return lib_.checkValue("int", "1", 7, e, n); },
         "unknown parameter type code 7"},
        {"no value text", [&](char* e, int n) { return lib_.checkValue("int", nullptr, -1, e, n); },
         "no type or value text was given"},
    };
    for (const Case& c : cases) {
        char error[256];
        std::memset(error, 'x', sizeof error);
        EXPECT_EQ(c.call(error, sizeof error), 0) << c.what;
        ExpectOneLine(error, c.reason);
        // A buffer too small for the line gets its start, terminated.
        char small[6];
        std::memset(small, 'x', sizeof small);
        EXPECT_EQ(c.call(small, sizeof small), 0) << c.what;
        EXPECT_EQ(std::string(small), c.reason.substr(0, 5)) << c.what;
        // No buffer at all is no reason to fail otherwise.
        EXPECT_EQ(c.call(nullptr, 0), 0) << c.what;
    }
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(picture.colour, nullptr);
    EXPECT_EQ(lib_.freePicture(nullptr), 0);
    EXPECT_EQ(lib_.limits(nullptr), 0);
}

TEST_F(HostFiles, ValueTextsTheEngineTakes)
{
    // The strict reading of look files: the type's name in any case, values
    // as the writer gives them, a value the parameter's type holds exactly.
    const struct {
        const char* type;
        const char* value;
        int registered;
    } taken[] = {{"float", "0.25", QVT_FLOAT}, {"FLOAT", "inf", -1},   {"uint", "7", QVT_FLOAT},
                 {"float", "7", QVT_UINT},     {"int", "-3", QVT_INT}, {"bool", "TRUE", QVT_BOOL},
                 {"int", "1", QVT_BOOL},       {"Bool", "false", -1}};
    for (const auto& t : taken) {
        char error[64] = "unset";
        EXPECT_EQ(lib_.checkValue(t.type, t.value, t.registered, error, sizeof error), 1) << t.type << " " << t.value;
        EXPECT_STREQ(error, "");
    }
}

TEST_F(HostFiles, ProbeRecognisesWhatItRefusesAndReadsWhatItTakes)
{
    qvtPictureHeader header;
    char error[256];
    const unsigned char noise[32] = {'n', 'o', 'i', 's', 'e'};
    ASSERT_EQ(lib_.probe(noise, sizeof noise, 0, &header, error, sizeof error), 0);
    EXPECT_EQ(header.recognised, 0);
    EXPECT_EQ(header.format, QVT_FILE_UNKNOWN);
    ASSERT_EQ(lib_.probe(noise, 0, 0, &header, error, sizeof error), 0);
    EXPECT_EQ(header.recognised, 0);
    const unsigned char shortBmp[] = {'B', 'M', 0, 0, 0, 0};
    ASSERT_EQ(lib_.probe(shortBmp, sizeof shortBmp, 0, &header, error, sizeof error), 0);
    EXPECT_EQ(header.recognised, 1);

    const std::vector<unsigned char> bmp = Bmp(std::vector<unsigned char>(5 * 4 * 3, 0x40), 5, 4);
    ASSERT_EQ(lib_.probe(bmp.data(), bmp.size(), 0, &header, error, sizeof error), 1) << error;
    EXPECT_STREQ(error, "");
    EXPECT_EQ(header.format, QVT_FILE_BMP);
    EXPECT_STREQ(header.formatName, "BMP");
    EXPECT_EQ(header.width, 5u);
    EXPECT_EQ(header.height, 4u);
    EXPECT_EQ(header.totalPixels, 20u);
    // The limit given, else the files' own limit.
    EXPECT_EQ(lib_.probe(bmp.data(), bmp.size(), 19, &header, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "declares 5 x 4 pixels, above the limit of 19");
    ASSERT_EQ(lib_.setLimit(19), 1);
    EXPECT_EQ(lib_.probe(bmp.data(), bmp.size(), 0, &header, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "declares 5 x 4 pixels, above the limit of 19");
    EXPECT_EQ(lib_.probe(bmp.data(), bmp.size(), 20, &header, error, sizeof error), 1) << error;
}

TEST_F(HostFiles, BmpAndTgaRoundTripThroughTheEngine)
{
    // Rows that differ, in blue, green, red order: a file written upside down
    // or with its channels swapped reads back different.
    const std::uint32_t width = 3, height = 2;
    std::vector<unsigned char> colour(width * height * 3);
    for (std::size_t i = 0; i < colour.size(); ++i)
        colour[i] = static_cast<unsigned char>(11 * i + 5);
    for (const char* format : {"bmp", "tga"}) {
        unsigned char* bytes = nullptr;
        std::size_t size = 0;
        char error[256];
        ASSERT_EQ(lib_.encode(colour.data(), width, height, 3, format, &bytes, &size, error, sizeof error), 1)
            << format << ": " << error;
        qvtPlainPicture picture;
        const int decoded = lib_.decode(bytes, size, 0, &picture, error, sizeof error);
        lib_.freeBytes(bytes);
        ASSERT_EQ(decoded, 1) << format << ": " << error;
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.height, height);
        EXPECT_EQ(picture.depth, 8);
        EXPECT_EQ(std::vector<unsigned char>(picture.colour, picture.colour + colour.size()), colour) << format;
        EXPECT_EQ(lib_.freePicture(&picture), 1);
        EXPECT_EQ(picture.colour, nullptr);
    }
}

TEST_F(HostFiles, TheFilesLimitIsNotAnEnginesLimit)
{
    qvtFileLimits limits;
    ASSERT_EQ(lib_.limits(&limits), 1);
    EXPECT_EQ(limits.pixelLimit, 100000000u);
    EXPECT_EQ(limits.highestPixelLimit, 268435456u);
    EXPECT_GT(limits.engineBytesPerPixel, 0u);
    EXPECT_GT(limits.availableMemory, 0u);
    EXPECT_GE(limits.threads, 1);

    EXPECT_EQ(lib_.setLimit(268435457), 0);
    ASSERT_EQ(lib_.limits(&limits), 1);
    EXPECT_EQ(limits.pixelLimit, 100000000u);
    // The files' limit set low does not stop the default engine, and an
    // engine's limit set low does not stop the files.
    ASSERT_EQ(lib_.setLimit(4), 1);
    const unsigned char pixels[3 * 3 * 3] = {};
    EXPECT_EQ(lib_.loadFromMemory(pixels, 3, 3, 9, QVT_BGR), 1);
    ASSERT_EQ(lib_.setLimit(0), 1);
    ASSERT_EQ(lib_.setEngineLimit(4), 1);
    ASSERT_EQ(lib_.limits(&limits), 1);
    EXPECT_EQ(limits.pixelLimit, 100000000u);
    EXPECT_EQ(lib_.setEngineLimit(0), 1);
}

TEST_F(HostFiles, ReplaceWritesTheWholeFileOrLeavesTheOldOne)
{
    QuorvantTest::ScratchDir dir;
    const std::string path = dir.File("out.bin");
    char error[256];
    ASSERT_EQ(lib_.replace(path.c_str(), "first", 5, error, sizeof error), 1) << error;
    EXPECT_EQ(QuorvantTest::ReadText(path), "first");
    ASSERT_EQ(lib_.replace(path.c_str(), "second", 6, error, sizeof error), 1) << error;
    EXPECT_EQ(QuorvantTest::ReadText(path), "second");
    // A folder in the way: refused, nothing written.
    const std::string folder = dir.File("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(lib_.replace(folder.c_str(), "x", 1, error, sizeof error), 0);
    EXPECT_NE(std::string(error), "");
    EXPECT_EQ(std::strchr(error, '\n'), nullptr);
}

// The picture layer without the engine's functions (a host that lent none):
// every call that needs them fails with the same line, none carries on with
// a guess (a PNG deflated on one thread, a limit of its own).
TEST(PictureLayer, WithoutTheEngineEveryCallThatNeedsItFails)
{
    quorvant::Picture picture;
    picture.width = 4;
    picture.height = 3;
    picture.colour.assign(4 * 3 * 3, 0x80);
    std::vector<unsigned char> bmp, png;
    std::string why;
    ASSERT_TRUE(quorvant::EncodePicture(picture, "bmp", {}, bmp, why)) << why;
    ASSERT_TRUE(quorvant::EncodePicture(picture, "png", {}, png, why)) << why;

    const quorvant::EngineFiles* lent = quorvant::UseEngineFiles(nullptr);
    ASSERT_NE(lent, nullptr);
    const std::string missing = "cannot be handled: the engine's file functions are not loaded";
    QuorvantTest::ScratchDir dir;
    quorvant::Picture decoded;
    quorvant::InputNotes notes;
    std::vector<unsigned char> bytes;
    quorvant::ResizeRequest resize;
    resize.set = true;
    resize.longEdge = 2;
    const struct {
        const char* what;
        std::function<bool(std::string&)> call;
        std::string reason;
    } cases[] = {
        {"decode of a BMP", [&](std::string& w) { return quorvant::DecodePicture(bmp, {}, decoded, notes, w); },
         missing},
        {"decode of a PNG", [&](std::string& w) { return quorvant::DecodePicture(png, {}, decoded, notes, w); },
         missing},
        {"encode as BMP", [&](std::string& w) { return quorvant::EncodePicture(picture, "bmp", {}, bytes, w); },
         missing},
        {"encode as PNG", [&](std::string& w) { return quorvant::EncodePicture(picture, "png", {}, bytes, w); },
         missing},
        {"write a file", [&](std::string& w) { return quorvant::WriteEncoded(dir.File("x.png"), png, -1, w); },
         missing},
        {"resize", [&](std::string& w) { return quorvant::ResizePicture(resize, picture, w); }, missing},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(c.call(reason)) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
    EXPECT_EQ(quorvant::PictureExtension(bmp.data(), bmp.size()), "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.png")));

    quorvant::UseEngineFiles(lent);
    EXPECT_EQ(quorvant::PictureExtension(bmp.data(), bmp.size()), ".bmp");
    EXPECT_TRUE(quorvant::DecodePicture(bmp, {}, decoded, notes, why)) << why;
    EXPECT_EQ(decoded.colour, picture.colour);
}

// What a command prints on its standard output.
std::string Output(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos)
            found.push_back(line);
        start = end + 1;
    }
    return found;
}

TEST(HostBinaries, TheCommandAndThePictureLibraryHoldNoPartOfTheEngine)
{
    // The engine's code lives in namespace Quorvant, the hosts' in quorvant:
    // a linked engine layer (its thread pool, its DevIL lock, its kernels)
    // shows as Quorvant:: symbols; DevIL is the engine library's alone.
    for (const char* binary : {QUORVANT_COMMAND, QUORVANT_PICTURES_LIBRARY}) {
        const std::string symbols = Output(std::string("nm -C --defined-only ") + binary + " 2>&1");
        ASSERT_NE(LinesWith(symbols, "quorvant::").size(), 0u) << binary << ": no symbols read\n" << symbols;
        EXPECT_EQ(LinesWith(symbols, "Quorvant::"), std::vector<std::string>()) << binary;
        const std::string undefined = Output(std::string("nm -u ") + binary + " 2>&1");
        EXPECT_EQ(LinesWith(undefined, " ilLoad"), std::vector<std::string>()) << binary;
        EXPECT_EQ(LinesWith(undefined, " ilInit"), std::vector<std::string>()) << binary;
        const std::string needed = Output(std::string("readelf -d ") + binary + " 2>&1");
        ASSERT_NE(LinesWith(needed, "(NEEDED)").size(), 0u) << needed;
        EXPECT_EQ(LinesWith(needed, "libIL"), std::vector<std::string>()) << binary;
    }
    // The command loads the engine at run time; the picture library is linked with it.
    EXPECT_EQ(LinesWith(Output(std::string("readelf -d ") + QUORVANT_COMMAND), "libQuorvantEngine").size(), 0u);
    EXPECT_EQ(LinesWith(Output(std::string("readelf -d ") + QUORVANT_PICTURES_LIBRARY), "libQuorvantEngine").size(),
              1u);
}

} // namespace
