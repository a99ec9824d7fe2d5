#pragma once
// The declaration of one parameter: everything its creation needs, written
// once in the table at the top of the stage that creates it. Declarations are
// plain constant data, so a table is complete before any code runs and can be
// read by other stages (and the tests) through the stage's header.
#include <cfloat>
#include <cstdint>

#include "parameters/Parameter.h"

namespace Quorvant {

// The value types a stage can declare, with their registry type codes.
template <typename T>
struct ParamTypeOf;
template <>
struct ParamTypeOf<float> {
    static constexpr ParamType value = pt_float;
};
template <>
struct ParamTypeOf<std::uint32_t> {
    static constexpr ParamType value = pt_uint;
};
template <>
struct ParamTypeOf<bool> {
    static constexpr ParamType value = pt_bool;
};

// A declaration of a float, a uint or a bool (the types a stage creates).
template <typename T>
struct ParameterDeclaration;

// A number: name, default, description and range, in the order of a table row.
// Without a range the whole finite range of the type is declared.
template <>
struct ParameterDeclaration<float> {
    const char* name;
    float value;
    const char* comment;
    float min = -FLT_MAX;
    float max = FLT_MAX;
};

template <>
struct ParameterDeclaration<std::uint32_t> {
    const char* name;
    std::uint32_t value;
    const char* comment;
    std::uint32_t min = 0u;
    std::uint32_t max = 4294967295u;
};

// What a bool does when it is set.
enum class ParamKind {
    plain,      // a value the stage reads
    button,     // any store with notification triggers the stage's action; the value is not read
    activation, // an ActivationParameter: switches its owners on or off (always created true)
};

// A bool's range is always false .. true.
template <>
struct ParameterDeclaration<bool> {
    const char* name;
    bool value;
    const char* comment;
    ParamKind kind = ParamKind::plain;
};

} // namespace Quorvant
