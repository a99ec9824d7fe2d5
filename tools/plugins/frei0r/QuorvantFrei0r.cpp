// The frei0r filter "quorvant": each instance owns an engine and abstracts
// every frame with its look, as the quorvant command abstracts the frame as
// a still. Parameter 0 is the look (a shipped look's name or a look file's
// path); then one double 0..1 for each control, mapped onto its declared
// range. A control left at its default keeps the look's value.
extern "C" {
#include <frei0r.h>
}

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Controls.h"
#include "LookRunner.h"
#include "PluginLooks.h"

using namespace Quorvant::Plugins;

namespace {

struct Instance {
    unsigned width = 0, height = 0;
    std::string look;           // as the host gave it
    std::vector<double> values; // each control's value in its own range
    bool changed = true;
    std::string error;    // why frames pass through unchanged (empty: they do not)
    std::string reported; // the last error printed
    LookRunner runner;
};

void Report(Instance& instance, const std::string& why)
{
    instance.error = why;
    if (why == instance.reported)
        return;
    instance.reported = why;
    std::fprintf(stderr, "quorvant (frei0r): %s; frames pass through unchanged\n", why.c_str());
}

// Resolves the look and hands the settings to the runner after a change.
void Apply(Instance& instance)
{
    if (!instance.changed)
        return;
    instance.changed = false;
    instance.error.clear();
    LookSettings settings;
    std::string why;
    if (!ResolveLook(instance.look, settings.look, why)) {
        Report(instance, why);
        return;
    }
    const std::vector<Control>& controls = Controls();
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (!IsDefault(controls[i], instance.values[i]))
            settings.values.emplace_back(&controls[i], instance.values[i]);
    instance.runner.Configure(settings);
}

// A control's description with its mapping, as hosts show it beside the
// slider: "number of lightness bands (0..1: 2 to 20)".
const std::string& Explanation(std::size_t i)
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (const Control& control : Controls()) {
            char range[96] = "";
            if (control.kind != QVP_BOOL)
                std::snprintf(range, sizeof range, " (0..1: %g to %g)", control.min, control.max);
            all.push_back(std::string(control.description) + range);
        }
        return all;
    }();
    return texts[i];
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int f0r_init(void) { return 1; }

__attribute__((visibility("default"))) void f0r_deinit(void) {}

__attribute__((visibility("default"))) void f0r_get_plugin_info(f0r_plugin_info_t* info)
{
    info->name = "quorvant";
    info->author = "Quorvant";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 0;
    info->minor_version = 1;
    info->num_params = static_cast<int>(Controls().size()) + 1;
    info->explanation = "Stylised, cartoon-like pictures: smoothing, soft lightness bands and edge lines";
}

__attribute__((visibility("default"))) void f0r_get_param_info(f0r_param_info_t* info, int index)
{
    if (index == 0) {
        info->name = "look";
        info->type = F0R_PARAM_STRING;
        info->explanation = "a shipped look's name (comic, edges, watercolour ...) or a look file's path; "
                            "empty: the default look";
        return;
    }
    const std::vector<Control>& controls = Controls();
    if (index < 1 || static_cast<std::size_t>(index) > controls.size())
        return;
    const Control& control = controls[static_cast<std::size_t>(index - 1)];
    info->name = control.parameter;
    info->type = control.kind == QVP_BOOL ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE;
    info->explanation = Explanation(static_cast<std::size_t>(index - 1)).c_str();
}

__attribute__((visibility("default"))) f0r_instance_t f0r_construct(unsigned int width, unsigned int height)
{
    auto* instance = new (std::nothrow) Instance;
    if (!instance)
        return nullptr;
    instance->width = width;
    instance->height = height;
    for (const Control& control : Controls())
        instance->values.push_back(control.defaultValue);
    return instance;
}

__attribute__((visibility("default"))) void f0r_destruct(f0r_instance_t handle)
{
    delete static_cast<Instance*>(handle);
}

__attribute__((visibility("default"))) void f0r_set_param_value(f0r_instance_t handle, f0r_param_t param, int index)
{
    auto* instance = static_cast<Instance*>(handle);
    if (!instance || !param)
        return;
    if (index == 0) {
        const char* text = *static_cast<char**>(param);
        const std::string look = text ? text : "";
        instance->changed = instance->changed || look != instance->look;
        instance->look = look;
        return;
    }
    const std::vector<Control>& controls = Controls();
    if (index < 1 || static_cast<std::size_t>(index) > controls.size())
        return;
    const std::size_t i = static_cast<std::size_t>(index - 1);
    const double value = FromUnit(controls[i], *static_cast<double*>(param));
    instance->changed = instance->changed || value != instance->values[i];
    instance->values[i] = value;
}

__attribute__((visibility("default"))) void f0r_get_param_value(f0r_instance_t handle, f0r_param_t param, int index)
{
    auto* instance = static_cast<Instance*>(handle);
    if (!instance || !param)
        return;
    if (index == 0) {
        *static_cast<const char**>(param) = instance->look.c_str();
        return;
    }
    const std::vector<Control>& controls = Controls();
    if (index < 1 || static_cast<std::size_t>(index) > controls.size())
        return;
    const std::size_t i = static_cast<std::size_t>(index - 1);
    *static_cast<double*>(param) = ToUnit(controls[i], instance->values[i]);
}

__attribute__((visibility("default"))) void f0r_update(f0r_instance_t handle, double, const uint32_t* inframe,
                                                       uint32_t* outframe)
{
    auto* instance = static_cast<Instance*>(handle);
    if (!instance || !inframe || !outframe)
        return;
    const std::size_t bytes = static_cast<std::size_t>(instance->width) * instance->height * 4;
    try {
        Apply(*instance);
        if (instance->error.empty()) {
            Rgba in{const_cast<uint32_t*>(inframe), static_cast<int>(instance->width),
                    static_cast<int>(instance->height), static_cast<int>(instance->width) * 4, false};
            Rgba out = in;
            out.pixels = outframe;
            std::string why;
            if (instance->runner.Process(in, out, why))
                return;
            Report(*instance, why);
            instance->changed = true; // try again on the next frame
        }
    } catch (const std::exception& e) {
        Report(*instance, e.what());
    }
    if (outframe != inframe)
        std::memcpy(outframe, inframe, bytes);
}

} // extern "C"
