#include "parameters/Parameter.h"

#include <algorithm>
#include <cstdio>

#include "parameters/ParameterOwner.h"
#include "parameters/ParameterRegistry.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

namespace {
// One-letter names first, then long names, indexed by type.
const char* const kTypeNames[8] = {"f", "i", "u", "b", "float", "int", "uint", "bool"};
} // namespace

void Parameter::InitTyped(ParameterOwner*, const char* name_, const char* comment_, ParamType type_)
{
    name.assign(name_ ? name_ : "");
    if (name.size() > kMaxName)
        name.resize(kMaxName);
    if (comment_) {
        comment.assign(comment_);
        if (comment.size() > kMaxComment)
            comment.resize(kMaxComment);
    }
    type = type_;
}

void Parameter::FinishTyped(ParameterOwner* owner, const char* fullName)
{
    AttachOwner(owner);
    RegisterParameter(fullName ? fullName : "", this);
}

Parameter::Parameter(ParameterOwner* owner, const char* name_, float value_, const char* comment_, float min_,
                     float max_)
{
    InitTyped(owner, name_, comment_, pt_float);
    value.Store(value_);
    Commit(true);
    min.Store(min_);
    max.Store(max_);
    FinishTyped(owner, name_);
}

Parameter::Parameter(ParameterOwner* owner, const char* name_, std::uint32_t value_, const char* comment_,
                     std::uint32_t min_, std::uint32_t max_)
{
    InitTyped(owner, name_, comment_, pt_uint);
    value.Store(value_);
    Commit(true);
    min.Store(min_);
    max.Store(max_);
    FinishTyped(owner, name_);
}

Parameter::Parameter(ParameterOwner* owner, const char* name_, bool value_, const char* comment_)
{
    InitTyped(owner, name_, comment_, pt_bool);
    value.Store(value_);
    Commit(true);
    min.Store(false);
    max.Store(true);
    FinishTyped(owner, name_);
}

Parameter::Parameter(const char* name_, const char* valueText, const char* typeText)
{
    name.assign(name_ ? name_ : "");
    comment = "From short form constructor";
    SetFromText(valueText ? valueText : "", this, ParseTypeName(typeText ? typeText : ""), false);
    RegisterParameter(name, this);
}

Parameter::Parameter(const Parameter& other) : name(other.name), value(other.value), type(other.type) {}

Parameter::~Parameter()
{
    if (!CurrentParameters().quietRelease)
        Print("Deleting Parameter %s\n", name.c_str());
}

void Parameter::SetFloat(float v, bool notify)
{
    value.Store(v);
    type = pt_float;
    Commit(notify);
}

void Parameter::SetInt(std::int32_t v, bool notify)
{
    value.Store(v);
    type = pt_int;
    Commit(notify);
}

void Parameter::SetUint(std::uint32_t v, bool notify)
{
    value.Store(v);
    type = pt_uint;
    Commit(notify);
}

void Parameter::SetBool(bool v, bool notify)
{
    value.Store(v);
    type = pt_bool;
    Commit(notify);
}

void Parameter::Commit(bool notify)
{
    Print("%-15s: Set to %-10s (%s)\n", name.c_str(), ValueText().c_str(), TypeName(type, true));
    if (notify)
        Apply();
}

void Parameter::HandToOwners(bool isSwitch)
{
    if (owners.empty()) {
        // A switch nobody owns still closes its (empty) invalidation with
        // the protocol's line, as hosts have always seen it; a plain
        // parameter prints nothing more.
        if (isSwitch)
            Print("... Done invalidating\n\n");
        return;
    }
    // A copy: an owner may join or leave while the change runs.
    const std::vector<ParameterOwner*> stages = owners;
    stages.front()->RunChange(*this, isSwitch, stages);
}

void Parameter::Apply() { HandToOwners(false); }

ActivationParameter::ActivationParameter(ParameterOwner* owner, const char* name_, const char* comment_)
    : Parameter(owner, name_, true, comment_)
{}

void ActivationParameter::Apply() { HandToOwners(true); }

std::string Parameter::ValueText() const { return ValueTextOf(type, value); }

std::string ValueTextOf(std::int32_t type, const ValueSlot& value)
{
    char buffer[49];
    switch (type) {
    case pt_float: std::snprintf(buffer, sizeof buffer, "%.6g", static_cast<double>(value.AsFloat())); break;
    case pt_int: std::snprintf(buffer, sizeof buffer, "%i", value.AsInt()); break;
    case pt_uint: std::snprintf(buffer, sizeof buffer, "%u", value.AsUint()); break;
    case pt_bool: std::snprintf(buffer, sizeof buffer, "%s", value.AsBool() ? "TRUE" : "FALSE"); break;
    default: buffer[0] = '\0'; break;
    }
    return buffer;
}

const char* Parameter::TypeName(std::int32_t type_, bool oneLetter)
{
    if (type_ < 0 || type_ > 3)
        return "";
    return kTypeNames[type_ + (oneLetter ? 0 : 4)];
}

void Parameter::AttachOwner(ParameterOwner* stage)
{
    if (!stage || std::find(owners.begin(), owners.end(), stage) != owners.end())
        return;
    owners.push_back(stage);
}

void Parameter::DetachOwner(ParameterOwner* stage)
{
    auto it = std::find(owners.begin(), owners.end(), stage);
    if (it == owners.end())
        return;
    owners.erase(it);
    if (owners.empty())
        RemoveParameter(name.c_str());
}

Parameter* FindParameter(const char* name)
{
    if (!name)
        return nullptr;
    ParameterMap& registry = ParameterRegistry();
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second;
}

Parameter* ParameterAt(std::size_t index)
{
    ParameterMap& registry = ParameterRegistry();
    auto it = registry.begin();
    for (std::size_t i = 0; it != registry.end(); ++it, ++i)
        if (i == index)
            return it->second;
    return nullptr;
}

std::size_t ParameterCount() { return ParameterRegistry().size(); }

bool RemoveParameter(const char* name)
{
    ParameterMap& registry = ParameterRegistry();
    Print("parameters still has %i entries\n", static_cast<int>(registry.size()));
    auto it = registry.find(name);
    if (it == registry.end())
        return false;
    // Erase through the iterator: name may point into the parameter itself.
    Parameter* doomed = it->second;
    registry.erase(it);
    delete doomed;
    return true;
}

} // namespace Quorvant
