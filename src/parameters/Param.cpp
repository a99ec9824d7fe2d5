#include "parameters/Param.h"

namespace Quorvant {

Parameter& CreateParameter(ParameterOwner* owner, const ParameterSpec<float>& spec)
{
    return *new Parameter(owner, spec.name, spec.value, spec.comment, spec.min, spec.max);
}

Parameter& CreateParameter(ParameterOwner* owner, const ParameterSpec<std::uint32_t>& spec)
{
    return *new Parameter(owner, spec.name, spec.value, spec.comment, spec.min, spec.max);
}

Parameter& CreateParameter(ParameterOwner* owner, const ParameterSpec<bool>& spec)
{
    // A switch is made true, whatever the declaration says; a button is a plain
    // bool whose stage reacts to the store, not to the value.
    if (spec.kind == ParamKind::activation)
        return *new ActivationParameter(owner, spec.name, spec.comment);
    return *new Parameter(owner, spec.name, spec.value, spec.comment);
}

} // namespace Quorvant
