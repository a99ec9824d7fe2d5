#pragma once
// The registry of parameters of the current context (see ParameterContext.h),
// in ascending byte order of names.
#include <string>

#include "parameters/ParameterContext.h"

namespace Quorvant {

ParameterMap& ParameterRegistry();
// Inserts name -> parameter unless the name is taken.
void RegisterParameter(const std::string& name, Parameter* parameter);

} // namespace Quorvant
