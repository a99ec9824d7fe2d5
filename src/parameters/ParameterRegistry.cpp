#include "parameters/ParameterRegistry.h"

#include "parameters/Parameter.h"
#include "platform/LibraryStorage.h"

namespace Quorvant {

namespace {
// Owns the map. Parameters that never had an owner stay registered until the
// storage is released after the unload hook; they go quietly then, so that
// nothing is printed after the unload output.
struct RegistryStorage {
    ParameterMap map;
    ~RegistryStorage()
    {
        for (auto& entry : map)
            ReleaseParameterQuietly(entry.second);
        map.clear();
    }
};
constinit LibraryStorage<RegistryStorage> g_registry;
} // namespace

ParameterMap& ParameterRegistry() { return g_registry.Get().map; }

void ReleaseParameterRegistry() { g_registry.Release(); }

void RegisterParameter(const std::string& name, Parameter* parameter)
{
    ParameterRegistry().emplace(name, parameter);
}

} // namespace Quorvant
