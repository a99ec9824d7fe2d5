#include "parameters/Param.h"

namespace Quorvant {

Parameter& CreateParameter(ParameterOwner* owner, const ParameterDeclaration<float>& declaration)
{
    return *new Parameter(owner, declaration.name, declaration.value, declaration.comment, declaration.min,
                          declaration.max);
}

Parameter& CreateParameter(ParameterOwner* owner, const ParameterDeclaration<std::uint32_t>& declaration)
{
    return *new Parameter(owner, declaration.name, declaration.value, declaration.comment, declaration.min,
                          declaration.max);
}

Parameter& CreateParameter(ParameterOwner* owner, const ParameterDeclaration<bool>& declaration)
{
    // A switch is made true, whatever the declaration says; a button is a plain
    // bool whose stage reacts to the store, not to the value.
    if (declaration.kind == ParamKind::activation)
        return *new ActivationParameter(owner, declaration.name, declaration.comment);
    return *new Parameter(owner, declaration.name, declaration.value, declaration.comment);
}

} // namespace Quorvant
