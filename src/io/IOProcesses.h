#pragma once
// The two ends of the stage graph: the load stage reads a picture file into
// the Lab image the smoothing starts from, and the copy-out stage turns the
// final picture into 8-bit display pixels for the host's callback, a file or
// any other caller.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/Process.h"
#include "image/Image.h"
#include "parameters/Param.h"

namespace Quorvant {

// The load stage's parameters (defined at the top of IOProcesses.cpp).
struct LoadParameterTable {
    // Created by the stage in this order.
    ParameterDeclaration<bool> reload; // a button: setting it makes the stage read its picture again
    ParameterDeclaration<bool> swapRedBlue;

    template <typename Visit>
    void ForEachCreated(Visit&& visit) const
    {
        visit(reload);
        visit(swapRedBlue);
    }
};
extern const LoadParameterTable kLoadParameters;

class Image;
struct MemoryPicture;

// The host's picture function: width, height, first byte of the top row, row
// stride in bytes, channels per pixel and the host's user value.
using CopyOutCallback = void (*)(int width, int height, unsigned char* pixels, int stride, int channels,
                                 std::uintptr_t user);

class LoadProcess : public Process {
public:
    std::string imagePath;

    // Registers "LoadProcess", creates Reload and SwapRedBlue and the image "Lab".
    LoadProcess();
    ~LoadProcess() override;

    // Reads imagePath and converts it into "Lab". On failure "Lab" keeps what
    // it held.
    bool Execute() override;
    // Takes a copy of path; a null path asks the user with the file dialog
    // (an empty path when the user cancels). Loads nothing by itself. The
    // file becomes the source again, in place of a picture from memory.
    void SetImagePath(const char* path);
    // Makes a picture from memory the source of every following execution,
    // until the next SetImagePath. Loads nothing by itself.
    void SetMemoryPicture(MemoryPicture picture);
    bool HasMemoryPicture() const { return memoryPicture != nullptr; }

private:
    // Converts the picture from memory into "Lab".
    bool ExecuteFromMemory(Image& lab, bool bgrOrder);

    std::unique_ptr<MemoryPicture> memoryPicture;
    // Declared in creation order, which fixes the load lines.
    Param<bool> reload_;
    Param<bool> swapRedBlue_;
};

class CopyOutProcess : public Process {
public:
    CopyOutCallback callback = nullptr;
    std::uintptr_t userValue = 0;

    CopyOutProcess();
    ~CopyOutProcess() override;

    // Stores both; a null callback makes Execute fail.
    void SetCallback(CopyOutCallback callback, std::uintptr_t userValue);
    // Hands the converted first image of the first input to the callback.
    bool Execute() override;
    // Converts the first image of the first input into display bytes in
    // destination: Lab and lightness pictures become blue, green, red bytes, an
    // 8-bit colour image is copied, anything else leaves destination as it is.
    bool FetchOutput(Image& destination);
    // Writes the converted picture to path, in the format of its extension.
    bool SaveImage(const char* path);

private:
    Image picture_{"unspecified", ct_rgb}; // the picture handed to the callback, reused between waves
    bool handingOver_ = false;             // the callback is running
};

} // namespace Quorvant
