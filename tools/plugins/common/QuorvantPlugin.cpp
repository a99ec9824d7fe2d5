#include "QuorvantPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "Controls.h"
#include "LookRunner.h"
#include "PluginLooks.h"

using namespace Quorvant::Plugins;

struct QvpAbstraction {
    LookRunner runner;
};

namespace {

// The abstractions alive, freed at exit when their host leaves them (the gegl
// command does not finalize its nodes): an engine is destroyed by its owner
// before the library's own teardown runs. Never destroyed itself, so that it
// outlives every static destructor.
std::mutex& LiveLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::set<QvpAbstraction*>& Live()
{
    static auto* live = new std::set<QvpAbstraction*>;
    return *live;
}

void FreeAtExit()
{
    std::set<QvpAbstraction*> left;
    {
        std::lock_guard<std::mutex> hold(LiveLock());
        left.swap(Live());
    }
    for (QvpAbstraction* abstraction : left)
        delete abstraction;
}

void Tell(const std::string& text, char* why, int size)
{
    if (why && size > 0)
        std::snprintf(why, static_cast<std::size_t>(size), "%s", text.c_str());
}

} // namespace

extern "C" {

QvpAbstraction* qvp_new(void)
{
    try {
        auto* abstraction = new QvpAbstraction;
        std::lock_guard<std::mutex> hold(LiveLock());
        // Registered after the first engine was made, so it runs before the
        // engine library's teardown.
        static const bool registered = std::atexit(&FreeAtExit) == 0;
        (void)registered;
        Live().insert(abstraction);
        return abstraction;
    } catch (...) {
        return nullptr;
    }
}

void qvp_free(QvpAbstraction* abstraction)
{
    if (!abstraction)
        return;
    {
        std::lock_guard<std::mutex> hold(LiveLock());
        Live().erase(abstraction);
    }
    delete abstraction;
}

int qvp_configure(QvpAbstraction* abstraction, const char* look, const double* values, char* why, int why_size)
{
    if (!abstraction)
        return 0;
    try {
        LookSettings settings;
        std::string reason;
        if (!ResolveLook(look ? look : "", settings.look, reason)) {
            Tell(reason, why, why_size);
            return 0;
        }
        const std::vector<Control>& controls = Controls();
        for (std::size_t i = 0; values && i < controls.size(); ++i)
            if (!IsDefault(controls[i], values[i]))
                settings.values.emplace_back(&controls[i], values[i]);
        abstraction->runner.Configure(settings);
        return 1;
    } catch (const std::exception& e) {
        Tell(e.what(), why, why_size);
        return 0;
    }
}

int qvp_process(QvpAbstraction* abstraction, const void* in, void* out, int width, int height, int stride, int wide,
                char* why, int why_size)
{
    if (!abstraction)
        return 0;
    try {
        Rgba source{const_cast<void*>(in), width, height, stride, wide != 0};
        Rgba target = source;
        target.pixels = out;
        std::string reason;
        if (abstraction->runner.Process(source, target, reason))
            return 1;
        Tell(reason, why, why_size);
        return 0;
    } catch (const std::exception& e) {
        Tell(e.what(), why, why_size);
        return 0;
    }
}

int qvp_shipped_look(int index, char* name, int name_size)
{
    try {
        const std::vector<std::string> names = ShippedLookNames();
        if (index < 0 || static_cast<std::size_t>(index) >= names.size())
            return 0;
        Tell(names[static_cast<std::size_t>(index)], name, name_size);
        return 1;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
