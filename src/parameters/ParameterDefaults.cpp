#include "parameters/ParameterDefaults.h"

#include <typeinfo>

#include "parameters/Parameter.h"
#include "parameters/ParameterRegistry.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

std::vector<Parameter*>& ParameterDefaults() { return CurrentParameters().defaults; }

void StoreDefaults()
{
    std::vector<Parameter*>& copies = ParameterDefaults();
    copies.clear();
    copies.reserve(ParameterRegistry().size());
    for (const auto& entry : ParameterRegistry())
        copies.push_back(new Parameter(*entry.second));
}

void FreeDefaults()
{
    std::vector<Parameter*>& copies = ParameterDefaults();
    for (Parameter* p : copies)
        delete p;
    copies.clear();
}

bool Parameter::SetParameters()
{
    const std::vector<Parameter*>& copies = ParameterDefaults();
    if (copies.empty())
        return false;
    for (const Parameter* copy : copies) {
        Parameter* live = FindParameter(copy->name.c_str());
        if (!live) {
            Print("Parameter::SetParameters: Parameter '%s' not found. Not Setting (ignore)\n", copy->name.c_str());
            continue;
        }
        live->type = copy->type;
        live->value = copy->value;
        // Only activation switches are applied to their stages at once.
        live->Commit(typeid(*live) == typeid(ActivationParameter));
    }
    return true;
}

} // namespace Quorvant
