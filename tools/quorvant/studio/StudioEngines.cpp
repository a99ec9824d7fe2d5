#include "StudioEngines.h"

#include <dlfcn.h>

namespace quorvant {

namespace {

thread_local qvtEngine* t_engine = nullptr;

// The library's engine-taking twin of each flat function the command uses.
// clang-format off
#define QVT_EACH(X)                                                                                                 \
    X(SetParameter) X(GetParameter) X(GetParameterFloat) X(GetParameterInt) X(GetMinMaxFloat) X(GetMinMaxInt)       \
    X(GetComment) X(GetParameterName) X(GetParameterType) X(SetParameterBool) X(LoadImage) X(SaveImage)            \
    X(SetCopyOutFn) X(GetImageViaCallback) X(ImageLoaded) X(SaveParameters) X(LoadParameters) X(Restart)          \
    X(GetLastError) X(ResetParameters) X(GetImageSize) X(LoadImageFromMemory) X(LoadImageFromMemory16)            \
    X(GetImage16ViaCallback) X(GetStageCount) X(GetStageName) X(GetStageImageName) X(GetStageLabel)              \
    X(GetStageParameterGroup)
// clang-format on

struct Twins {
#define QVT_TWIN(name) decltype(&::qvtEngine##name) name = nullptr;
    QVT_EACH(QVT_TWIN)
#undef QVT_TWIN
};
Twins g_twins;

// A flat function's stand-in: the twin, on the current engine.
template <typename Flat>
struct Route;
template <typename R, typename... A>
struct Route<R (*)(A...)> {
    template <auto Member>
    static R Call(A... a)
    {
        return (g_twins.*Member)(t_engine, a...);
    }
};

} // namespace

bool StudioEngines::Bind(const EngineApi& base, std::string& why)
{
    if (!base.handle) {
        why = "the engine library is not loaded";
        return false;
    }
    bool ok = true;
    auto bind = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(base.handle, name));
        if (!fn && ok) {
            ok = false;
            why = std::string("the engine library lacks ") + name + " (engines of its own for each page)";
        }
    };
    bind(create_, "qvtCreateEngine");
    bind(destroy_, "qvtDestroyEngine");
#define QVT_BIND_TWIN(name) bind(g_twins.name, "qvtEngine" #name);
    QVT_EACH(QVT_BIND_TWIN)
#undef QVT_BIND_TWIN
    if (!ok)
        return false;
    routed_.handle = base.handle;
#define QVT_ROUTE(name) routed_.qvt##name = &Route<decltype(&::qvt##name)>::Call<&Twins::name>;
    QVT_EACH(QVT_ROUTE)
#undef QVT_ROUTE
    return true;
}

qvtEngine* StudioEngines::Create(std::string& why) const
{
    qvtEngine* engine = create_ ? create_() : nullptr;
    if (!engine)
        why = "the engine library could not make another engine";
    return engine;
}

void StudioEngines::Destroy(qvtEngine* engine) const
{
    if (engine && destroy_)
        destroy_(engine);
}

EngineScope::EngineScope(qvtEngine* engine) : previous_(t_engine) { t_engine = engine; }

EngineScope::~EngineScope() { t_engine = previous_; }

} // namespace quorvant
