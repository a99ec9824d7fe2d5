#pragma once
// The built-in defaults: a copy of every parameter taken right after the
// stages were built, restored by the reset. They belong to the current
// parameter context.
#include <vector>

namespace Quorvant {

class Parameter;

std::vector<Parameter*>& ParameterDefaults();
void StoreDefaults();
void FreeDefaults();

} // namespace Quorvant
