#pragma once
// The built-in defaults: a copy of every parameter taken right after the
// stages were built, restored by the reset.
#include <vector>

namespace Quorvant {

class Parameter;

std::vector<Parameter*>& ParameterDefaults();
void StoreDefaults();
void FreeDefaults();
void ReleaseParameterDefaults();

} // namespace Quorvant
