#pragma once
// The engine's C interface, loaded at run time with dlopen so that the command
// decides where the engine's diagnostics go before the library prints a line.
#include <string>

#include "QuorvantEngine.h"

namespace quorvant {

struct EngineApi {
    void* handle = nullptr;
#define QVT_FN(name) decltype(&::name) name = nullptr;
    QVT_FN(qvtSetParameter)
    QVT_FN(qvtGetParameter)
    QVT_FN(qvtGetParameterFloat)
    QVT_FN(qvtGetParameterInt)
    QVT_FN(qvtGetMinMaxFloat)
    QVT_FN(qvtGetMinMaxInt)
    QVT_FN(qvtGetComment)
    QVT_FN(qvtGetParameterName)
    QVT_FN(qvtGetParameterType)
    QVT_FN(qvtSetParameterBool)
    QVT_FN(qvtLoadImage)
    QVT_FN(qvtSaveImage)
    QVT_FN(qvtSetCopyOutFn)
    QVT_FN(qvtGetImageViaCallback)
    QVT_FN(qvtImageLoaded)
    QVT_FN(qvtSaveParameters)
    QVT_FN(qvtLoadParameters)
    QVT_FN(qvtResetParameters)
    QVT_FN(qvtGetImageSize)
#undef QVT_FN

    // Loads the library (beside the executable first, then the system's
    // search path); false with a reason in error.
    bool Load(std::string& error);
    void Unload();
    // Unloads and loads the library again: a fresh engine, as right after start.
    bool Restart(std::string& error);
};

// The folder holding the running executable.
std::string ExecutableDir();

} // namespace quorvant
