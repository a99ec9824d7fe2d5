#pragma once
// How a fuzz input reaches the engine, shared by the fuzz targets and by the
// regression tests that replay the inputs they found, so that both take the
// same path.
//
// A picture input is a file: its first byte picks the extension the rest is
// written under (so that DevIL's readers are reached by name as well as by
// header, and with no or an unknown extension), and LoadImageFile reads it.
// A look input is a look file as it is, read by qvtLoadParameters, which is
// the library's own load path: OpenParameterFile, ReadParameterFile and the
// replay of the recorded iterations on a small loaded picture.
#include <IL/il.h>
#include <IL/ilu.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "QuorvantEngine.h"
#include "api/Library.h"
#include "io/ImageFile.h"
#include "io/ImageLibrary.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterRegistry.h"
#include "platform/Diagnostics.h"

namespace Quorvant::Fuzz {

// Index = first byte modulo the count. "" is a file without an extension,
// ".xyz" one DevIL does not know: both make it guess from the header.
inline const std::vector<std::string>& PictureExtensions()
{
    static const std::vector<std::string> extensions = {
        "",     ".png", ".jpg", ".bmp", ".tga", ".ppm", ".pgm", ".pbm", ".pnm", ".tif", ".gif", ".pcx",
        ".psd", ".ico", ".cur", ".dds", ".wal", ".sgi", ".rgb", ".xpm", ".hdr", ".pic", ".pix", ".pxr",
        ".lif", ".mdl", ".dcx", ".cut", ".psp", ".ras", ".mng", ".jng", ".vtf", ".blp", ".dpx", ".xyz"};
    return extensions;
}

// A private folder for the files made from inputs, made on first use and
// removed with its content when the program ends normally; empty on failure.
inline const std::string& ScratchFolder()
{
    struct Folder {
        std::string path;
        Folder()
        {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvfuzzXXXXXX";
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back('\0');
            if (::mkdtemp(buffer.data()))
                path = buffer.data();
        }
        ~Folder()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

inline void DropDiagnostics(const char*, std::size_t, void*) {}

// DevIL started as the library's load hook starts it; the engine's
// diagnostic lines are dropped.
inline void StartQuietly()
{
    SetDiagnosticSink(&DropDiagnostics, nullptr);
    StartImageLibrary();
    // Right after its start DevIL has an image of its own bound; every load
    // and save of the engine leaves image 0 bound, which is the state checked.
    ilBindImage(0);
}

// The outcome of reading one picture input.
struct PictureOutcome {
    bool written = false; // the input could be written to a file at all
    FileResult result = fr_ok;
    std::uint32_t width = 0, height = 0; // on fr_ok
    bool clean = false;                  // the result keeps LoadImageFile's promises
    std::string detail;                  // what was broken, when not clean
};

// Writes the input under folder and reads it with LoadImageFile. Clean means:
// on fr_ok a buffer of 3-channel rows padded to 4 bytes that the caller owns,
// otherwise the pixel pointer untouched, and no DevIL image left bound.
inline PictureOutcome LoadPictureInput(const std::uint8_t* data, std::size_t size, const std::string& folder)
{
    PictureOutcome outcome;
    const std::vector<std::string>& extensions = PictureExtensions();
    const std::string& extension = size > 0 ? extensions[data[0] % extensions.size()] : extensions[0];
    const std::string path = folder + "/input" + extension;
    if (!WriteFile(path, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0))
        return outcome;
    outcome.written = true;

    unsigned char sentinel = 0;
    std::uint32_t& width = outcome.width;
    std::uint32_t& height = outcome.height;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = &sentinel;
    outcome.result = LoadImageFile(path.c_str(), width, height, stride, channels, pixels, true);
    std::remove(path.c_str());

    if (outcome.result == fr_ok) {
        if (pixels == &sentinel || pixels == nullptr)
            outcome.detail = "fr_ok without a buffer";
        else if (width == 0 || height == 0 || channels != 3)
            outcome.detail = "fr_ok with " + std::to_string(width) + " x " + std::to_string(height) + " x " +
                             std::to_string(channels);
        else if (stride < static_cast<std::int64_t>(3) * width || stride % 4 != 0)
            outcome.detail = "fr_ok with stride " + std::to_string(stride) + " for width " + std::to_string(width);
        if (pixels != &sentinel && outcome.detail.empty()) {
            // Every byte of the promised buffer must be there to read.
            volatile unsigned char sum = 0;
            const std::size_t bytes = static_cast<std::size_t>(stride) * height;
            for (std::size_t i = 0; i < bytes; i += 4096)
                sum = sum + pixels[i];
            sum = sum + pixels[bytes - 1];
        }
        if (pixels != &sentinel)
            std::free(pixels);
    } else if (pixels != &sentinel) {
        outcome.detail = "result " + std::to_string(outcome.result) + " but the pixel pointer was changed";
    }
    if (outcome.detail.empty() && ilGetInteger(IL_CUR_IMAGE) != 0)
        outcome.detail = "a DevIL image was left bound";
    while (ilGetError() != IL_NO_ERROR) {}
    outcome.clean = outcome.detail.empty();
    return outcome;
}

// A small picture the look inputs' replays run on: 6 x 5 pixels, every one different.
inline bool WriteLookPicture(const std::string& path)
{
    constexpr std::uint32_t w = 6, h = 5;
    constexpr std::int32_t stride = 20; // 6 * 3 = 18 bytes, padded to 20
    std::vector<unsigned char> bgr(static_cast<std::size_t>(stride) * h, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t k = 0; k < 3; ++k)
                bgr[y * stride + 3 * x + k] = static_cast<unsigned char>(30 + 37 * x + 53 * y + 71 * k);
    return SaveImageFile(path.c_str(), w, h, stride, 3, bgr.data()) == fr_ok;
}

// The names of the parameters the engine has before any look is loaded.
inline std::set<std::string>& EngineParameterNames()
{
    static std::set<std::string> names;
    return names;
}

// The engine as a host has it after loading the library and a picture.
// False when the stages or the picture could not be set up.
inline bool StartEngineWithPicture(const std::string& folder)
{
    StartQuietly();
    LibraryAttach();
    const std::string picture = folder + "/picture.bmp";
    if (!WriteLookPicture(picture) || qvtLoadImage(picture.c_str()) != 1)
        return false;
    for (const auto& entry : ParameterRegistry())
        EngineParameterNames().insert(entry.first);
    return true;
}

// The outcome of loading one look input.
struct LookOutcome {
    bool written = false;
    int result = 0;     // qvtLoadParameters' return value
    bool clean = false; // 0 or 1, and the engine still answers afterwards
    std::string detail;
};

// Loads the input as a look file (the engine set up by StartEngineWithPicture),
// then puts the engine back to its defaults: the parameters the file added
// are removed, the defaults restored and replayed, so that one input does not
// change how the next one runs.
inline LookOutcome LoadLookInput(const std::uint8_t* data, std::size_t size, const std::string& folder)
{
    LookOutcome outcome;
    const std::string path = folder + "/look.xml";
    if (!WriteFile(path, data, size))
        return outcome;
    outcome.written = true;
    outcome.result = qvtLoadParameters(path.c_str());
    std::remove(path.c_str());
    if (outcome.result != 0 && outcome.result != 1)
        outcome.detail = "qvtLoadParameters returned " + std::to_string(outcome.result);

    std::vector<std::string> madeUp;
    for (const auto& entry : ParameterRegistry())
        if (!EngineParameterNames().count(entry.first))
            madeUp.push_back(entry.first);
    for (const std::string& name : madeUp)
        RemoveParameter(name.c_str());
    if (qvtResetParameters() != 1 && outcome.detail.empty())
        outcome.detail = "the engine could not be reset to its defaults afterwards";
    outcome.clean = outcome.detail.empty();
    return outcome;
}

} // namespace Quorvant::Fuzz
