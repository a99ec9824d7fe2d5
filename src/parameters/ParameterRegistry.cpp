#include "parameters/ParameterRegistry.h"

#include "parameters/Parameter.h"

namespace Quorvant {

namespace {
// Owns the map. Parameters that never had an owner stay registered until the
// process ends (or the library is unmapped); they are released here quietly,
// after the unload hook, so that nothing is printed after the detach line.
struct RegistryStorage {
    ParameterMap map;
    ~RegistryStorage()
    {
        for (auto& entry : map)
            ReleaseParameterQuietly(entry.second);
        map.clear();
    }
};
} // namespace

ParameterMap& ParameterRegistry()
{
    static RegistryStorage storage;
    return storage.map;
}

void RegisterParameter(const std::string& name, Parameter* parameter)
{
    ParameterRegistry().emplace(name, parameter);
}

} // namespace Quorvant
