#include "PluginEngine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Quorvant::Plugins {

namespace {

// The engine's diagnostic lines would land in the host's standard output,
// which often carries the host's own product (a video stream to a pipe): they
// are dropped, or with QUORVANT_VERBOSE=1 written to standard error. Neither
// needs anything of the plug-in's that static destruction could have freed,
// since the lines of the library's unload come after it.
void DropLines(const char*, int, uintptr_t) {}

void LinesToStandardError(const char* text, int length, uintptr_t)
{
    std::fwrite(text, 1, static_cast<std::size_t>(length), stderr);
}

qvtDiagnosticCallback WhereLinesGo()
{
    const char* verbose = std::getenv("QUORVANT_VERBOSE");
    return verbose && std::strcmp(verbose, "1") == 0 ? &LinesToStandardError : &DropLines;
}

qvtEngine* MakeEngine()
{
    qvtEngine* engine = qvtCreateEngine();
    if (engine)
        qvtEngineSetDiagnosticFn(engine, WhereLinesGo(), 0);
    return engine;
}

} // namespace

PluginEngine::PluginEngine() : engine_(MakeEngine()) {}

PluginEngine::~PluginEngine() { qvtDestroyEngine(engine_); }

bool PluginEngine::Ready() const { return engine_ != nullptr; }

bool PluginEngine::Fresh(std::string& why)
{
    if (!engine_)
        engine_ = MakeEngine();
    else if (!qvtEngineRestart(engine_)) {
        qvtDestroyEngine(engine_);
        engine_ = MakeEngine();
    }
    if (!engine_)
        why = "the engine could not be built";
    return engine_ != nullptr;
}

bool PluginEngine::Load8(const unsigned char* pixels, int width, int height, int stride, int layout)
{
    return qvtEngineLoadImageFromMemory(engine_, pixels, width, height, stride, layout) &&
           qvtEngineImageLoaded(engine_);
}

bool PluginEngine::Load16(const uint16_t* pixels, int width, int height, int stride, int layout)
{
    return qvtEngineLoadImageFromMemory16(engine_, pixels, width, height, stride, layout) &&
           qvtEngineImageLoaded(engine_);
}

bool PluginEngine::LoadLook(const std::string& path) { return qvtEngineLoadParameters(engine_, path.c_str()) != 0; }

bool PluginEngine::SaveLook(const std::string& path) { return qvtEngineSaveParameters(engine_, path.c_str()) != 0; }

bool PluginEngine::Set(const std::string& name, const std::string& text)
{
    return qvtEngineSetParameter(engine_, name.c_str(), text.c_str()) != 0;
}

bool PluginEngine::SetBool(const std::string& name, bool value)
{
    return qvtEngineSetParameterBool(engine_, name.c_str(), value ? 1 : 0) != 0;
}

bool PluginEngine::GetInt(const std::string& name, int32_t& value)
{
    return qvtEngineGetParameterInt(engine_, name.c_str(), &value) != 0;
}

bool PluginEngine::GetFloat(const std::string& name, float& value)
{
    return qvtEngineGetParameterFloat(engine_, name.c_str(), &value) != 0;
}

bool PluginEngine::GetBool(const std::string& name, bool& value)
{
    return qvtEngineGetParameterBool(engine_, name.c_str(), &value) != 0;
}

bool PluginEngine::RangeFloat(const std::string& name, float& min, float& max)
{
    return qvtEngineGetMinMaxFloat(engine_, name.c_str(), &min, &max) != 0;
}

bool PluginEngine::RangeInt(const std::string& name, int32_t& min, int32_t& max)
{
    return qvtEngineGetMinMaxInt(engine_, name.c_str(), &min, &max) != 0;
}

bool PluginEngine::SetCopyOut(qvtCopyOutCallback fn, uintptr_t user)
{
    return engine_ && qvtEngineSetCopyOutFn(engine_, fn, user) != 0;
}

bool PluginEngine::Fetch16(qvtCopyOut16Callback fn, uintptr_t user)
{
    return qvtEngineGetImage16ViaCallback(engine_, "CopyOutProcess", 0, fn, user) != 0;
}

std::string PluginEngine::LastError()
{
    std::vector<char> text(1024, '\0');
    if (!engine_ || !qvtEngineGetLastError(engine_, text.data(), static_cast<int>(text.size())))
        return "";
    return text.data();
}

} // namespace Quorvant::Plugins

// The library asks for this while it is being loaded, as the plug-in's
// dependency, so that even the lines of its load (its default engine's
// creation) stay off the host's standard output.
extern "C" __attribute__((visibility("default"))) qvtDiagnosticCallback qvtDiagnosticFnAtLoad(uintptr_t* user)
{
    *user = 0;
    return Quorvant::Plugins::WhereLinesGo();
}
