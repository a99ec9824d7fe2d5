#include "EngineApi.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

namespace quorvant {

std::string ExecutableDir()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string dir(path);
    const std::size_t slash = dir.rfind('/');
    return slash == std::string::npos ? "." : dir.substr(0, slash);
}

bool EngineApi::Load(std::string& error)
{
    const std::string dir = ExecutableDir();
    // Beside the executable (the build folder), then the installed layout,
    // then wherever the dynamic loader finds it.
    const std::vector<std::string> candidates = {dir + "/libQuorvantEngine.so",
                                                 dir + "/../" QUORVANT_INSTALL_LIBDIR "/libQuorvantEngine.so",
                                                 "libQuorvantEngine.so"};
    std::string reasons;
    for (const std::string& candidate : candidates) {
        if (candidate.find('/') != std::string::npos && ::access(candidate.c_str(), F_OK) != 0)
            continue;
        handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
        reasons = ::dlerror();
    }
    if (!handle) {
        error = reasons.empty() ? "libQuorvantEngine.so not found" : reasons;
        return false;
    }
    bool ok = true;
    auto bind = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
        if (!fn) {
            ok = false;
            error = std::string("the engine library lacks ") + name;
        }
    };
#define QVT_BIND(name) bind(name, #name);
    QVT_BIND(qvtSetParameter)
    QVT_BIND(qvtGetParameter)
    QVT_BIND(qvtGetParameterFloat)
    QVT_BIND(qvtGetParameterInt)
    QVT_BIND(qvtGetMinMaxFloat)
    QVT_BIND(qvtGetMinMaxInt)
    QVT_BIND(qvtGetComment)
    QVT_BIND(qvtGetParameterName)
    QVT_BIND(qvtGetParameterType)
    QVT_BIND(qvtSetParameterBool)
    QVT_BIND(qvtLoadImage)
    QVT_BIND(qvtSaveImage)
    QVT_BIND(qvtSetCopyOutFn)
    QVT_BIND(qvtGetImageViaCallback)
    QVT_BIND(qvtImageLoaded)
    QVT_BIND(qvtSaveParameters)
    QVT_BIND(qvtLoadParameters)
    QVT_BIND(qvtRestart)
    QVT_BIND(qvtGetLastError)
    QVT_BIND(qvtResetParameters)
    QVT_BIND(qvtGetImageSize)
    QVT_BIND(qvtLoadImageFromMemory)
    QVT_BIND(qvtLoadImageFromMemory16)
    QVT_BIND(qvtGetImage16ViaCallback)
    QVT_BIND(qvtGetStageCount)
    QVT_BIND(qvtGetStageName)
    QVT_BIND(qvtGetStageImageName)
    QVT_BIND(qvtGetStageLabel)
    QVT_BIND(qvtGetStageParameterGroup)
#undef QVT_BIND
#define QVT_BIND_FILES(name) bind(files.name, #name);
    QVT_FILES_FUNCTIONS(QVT_BIND_FILES)
#undef QVT_BIND_FILES
    if (ok)
        previousFiles = UseEngineFiles(&files);
    return ok;
}

bool EngineApi::Restart(std::string& error)
{
    if (!handle)
        return Load(error);
    if (qvtRestart && qvtRestart())
        return true;
    error = "the engine could not be restarted";
    return false;
}

std::string EngineApi::LastError() const
{
    char text[1024] = "";
    return qvtGetLastError && qvtGetLastError(text, sizeof text) ? text : "";
}

EngineApi::~EngineApi() { ForgetEngineFiles(&files, previousFiles); }

void EngineApi::Unload()
{
    // The picture layer goes back to the table it had before this library's.
    ForgetEngineFiles(&files, previousFiles);
    previousFiles = nullptr;
    if (handle)
        ::dlclose(handle);
    handle = nullptr;
}

} // namespace quorvant
