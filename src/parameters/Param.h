#pragma once
// Typed handles of parameters, and their creation from a declaration.
//
// A stage creates each of its parameters with Declare(owner, declaration) and keeps
// the handle; sigma() then reads the value as the declared type. A handle
// exists only as the result of Declare (or of FindDeclared, which returns no
// handle when the name is not registered), so it always refers to a parameter
// and reading it needs no null check.
#include <optional>

#include "parameters/Parameter.h"
#include "parameters/ParameterDeclaration.h"

namespace Quorvant {

template <typename T>
class Param;

// Creates the declared parameter, or, when a parameter of that name is
// registered already, adds owner to it (a null owner adds nothing) and leaves
// its class, value, type, range and description as they are. Creating prints
// the parameter's "Set to" line; joining prints nothing.
template <typename T>
Param<T> Declare(ParameterOwner* owner, const ParameterDeclaration<T>& declaration);
// The registered parameter of the declared name, if any, as that type.
template <typename T>
std::optional<Param<T>> FindDeclared(const ParameterDeclaration<T>& declaration);

template <typename T>
class Param {
public:
    // The value read as T, whatever type it was last stored as: nothing converts
    // between the types, so another type's bits read as they are.
    T operator()() const
    {
        if constexpr (ParamTypeOf<T>::value == pt_float)
            return parameter_->value.AsFloat();
        else if constexpr (ParamTypeOf<T>::value == pt_uint)
            return parameter_->value.AsUint();
        else
            return parameter_->value.AsBool();
    }
    // Stores v as T (the type becomes T's), prints the "Set to" line and, when
    // notify is true, tells the owners.
    void Set(T v, bool notify) const
    {
        if constexpr (ParamTypeOf<T>::value == pt_float)
            parameter_->SetFloat(v, notify);
        else if constexpr (ParamTypeOf<T>::value == pt_uint)
            parameter_->SetUint(v, notify);
        else
            parameter_->SetBool(v, notify);
    }
    Parameter* get() const { return parameter_; }

private:
    explicit Param(Parameter& parameter) : parameter_(&parameter) {}

    Parameter* parameter_;

    friend Param Declare<T>(ParameterOwner*, const ParameterDeclaration<T>&);
    friend std::optional<Param> FindDeclared<T>(const ParameterDeclaration<T>&);
};

// The creation of a parameter that is not registered yet (see Param.cpp).
Parameter& CreateParameter(ParameterOwner* owner, const ParameterDeclaration<float>& declaration);
Parameter& CreateParameter(ParameterOwner* owner, const ParameterDeclaration<std::uint32_t>& declaration);
Parameter& CreateParameter(ParameterOwner* owner, const ParameterDeclaration<bool>& declaration);

template <typename T>
Param<T> Declare(ParameterOwner* owner, const ParameterDeclaration<T>& declaration)
{
    if (Parameter* existing = FindParameter(declaration.name)) {
        existing->AttachOwner(owner);
        return Param<T>(*existing);
    }
    return Param<T>(CreateParameter(owner, declaration));
}

template <typename T>
std::optional<Param<T>> FindDeclared(const ParameterDeclaration<T>& declaration)
{
    if (Parameter* found = FindParameter(declaration.name))
        return Param<T>(*found);
    return std::nullopt;
}

} // namespace Quorvant
