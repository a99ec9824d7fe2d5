#pragma once
// What a parameter needs of the stages that own it: the parameter layer sits
// below the stage framework, so it reaches its owners only through this
// interface, which every stage implements.
namespace Quorvant {

class Parameter;

class ParameterOwner {
public:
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
