#pragma once
// The engine's C interface, loaded at run time with dlopen so that the command
// decides where the engine's diagnostics go before the library prints a line.
#include <string>

#include "EngineFiles.h"
#include "QuorvantEngine.h"

namespace quorvant {

struct EngineApi {
    EngineApi() = default;
    // The picture layer stops calling the library's file functions through
    // this binding when it goes (the library itself stays loaded). A copy is
    // a table of the same functions: only the binding that lent them to the
    // picture layer takes them back.
    ~EngineApi();
    EngineApi(const EngineApi&) = default;
    EngineApi& operator=(const EngineApi&) = default;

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
    QVT_FN(qvtRestart)
    QVT_FN(qvtGetLastError)
    QVT_FN(qvtResetParameters)
    QVT_FN(qvtGetImageSize)
    QVT_FN(qvtLoadImageFromMemory)
    QVT_FN(qvtLoadImageFromMemory16)
    QVT_FN(qvtGetImage16ViaCallback)
    QVT_FN(qvtGetStageCount)
    QVT_FN(qvtGetStageName)
    QVT_FN(qvtGetStageImageName)
    QVT_FN(qvtGetStageLabel)
    QVT_FN(qvtGetStageParameterGroup)
#undef QVT_FN

    // The library's file functions, which the picture layer calls while the
    // library is loaded.
    EngineFiles files;
    const EngineFiles* previousFiles = nullptr;

    // Loads the library (beside the executable first, then the system's
    // search path) and lends its file functions to the picture layer; false
    // with a reason in error.
    bool Load(std::string& error);
    void Unload();
    // A fresh engine, as right after the library was loaded, without unloading
    // it (the first call loads the library).
    bool Restart(std::string& error);
    // Why the engine's last picture load or save failed (empty if it gave none).
    std::string LastError() const;
};

// The folder holding the running executable.
std::string ExecutableDir();

} // namespace quorvant
