#pragma once
// What a parameter needs of the stages that own it: the parameter layer sits
// below the stage framework, so it reaches its owners only through this
// interface, which every stage implements. The validation protocol itself (who
// is told, in which order, what is printed, what is validated) is the stage
// framework's: a changed parameter hands itself to RunChange and the framework
// does the rest (framework/Validation.cpp).
#include <vector>

namespace Quorvant {

class Parameter;

class ParameterOwner {
public:
    // The parameter changed (isSwitch: it is an activation switch, now on or
    // off); owners are all its owners, this one first. Tells each of them and
    // brings those that changed up to date.
    virtual void RunChange(Parameter& parameter, bool isSwitch, const std::vector<ParameterOwner*>& owners) = 0;
    // A parameter of the owner changed; true when the owner must be validated.
    virtual bool OnParameterUpdate(Parameter* parameter) = 0;
    // An activation switch turned on or off; true when the owner changed state
    // and must be validated. The owner does not validate itself here.
    virtual bool SwitchOn(Parameter* cause) = 0;
    virtual bool SwitchOff(Parameter* cause) = 0;
    // Bring the owner and everything below it up to date.
    virtual void Revalidate() = 0;

protected:
    ~ParameterOwner() = default;
};

} // namespace Quorvant
