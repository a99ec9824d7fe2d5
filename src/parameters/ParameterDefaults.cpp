#include "parameters/ParameterDefaults.h"

#include <typeinfo>

#include "parameters/Parameter.h"
#include "parameters/ParameterRegistry.h"
#include "platform/Diagnostics.h"
#include "platform/LibraryStorage.h"

namespace Quorvant {

namespace {
// Owns the copies; anything FreeDefaults did not free goes quietly on release.
struct DefaultsStorage {
    std::vector<Parameter*> copies;
    ~DefaultsStorage()
    {
        for (Parameter* p : copies)
            ReleaseParameterQuietly(p);
    }
};
constinit LibraryStorage<DefaultsStorage> g_defaults;
} // namespace

std::vector<Parameter*>& ParameterDefaults() { return g_defaults.Get().copies; }

void ReleaseParameterDefaults() { g_defaults.Release(); }

void StoreDefaults()
{
    std::vector<Parameter*>& copies = ParameterDefaults();
    copies.clear();
    copies.reserve(ParameterRegistry().size());
    for (const auto& entry : ParameterRegistry())
        copies.push_back(new Parameter(*entry.second));
}

void FreeDefaults()
{
    std::vector<Parameter*>& copies = ParameterDefaults();
    for (Parameter* p : copies)
        delete p;
    copies.clear();
}

bool Parameter::SetParameters()
{
    const std::vector<Parameter*>& copies = ParameterDefaults();
    if (copies.empty())
        return false;
    for (const Parameter* copy : copies) {
        Parameter* live = FindParameter(copy->name.c_str());
        if (!live) {
            Print("Parameter::SetParameters: Parameter '%s' not found. Not Setting (ignore)\n", copy->name.c_str());
            continue;
        }
        live->type = copy->type;
        live->value = copy->value;
        // Only activation switches are applied to their stages at once.
        live->Commit(typeid(*live) == typeid(ActivationParameter));
    }
    return true;
}

} // namespace Quorvant
