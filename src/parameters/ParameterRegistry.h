#pragma once
// The process-wide registry of parameters, in ascending byte order of names.
// It is built on first use, so it exists before any load hook runs, and it
// outlives the unload hook (see platform/LibraryStorage.h).
#include <map>
#include <string>

namespace Quorvant {

class Parameter;

using ParameterMap = std::map<std::string, Parameter*>;

ParameterMap& ParameterRegistry();
void ReleaseParameterRegistry();
// Inserts name -> parameter unless the name is taken.
void RegisterParameter(const std::string& name, Parameter* parameter);
// Destroys a parameter without its "Deleting Parameter" line; used only for
// storage teardown after the library has been unloaded.
void ReleaseParameterQuietly(Parameter* parameter);

} // namespace Quorvant
