// Links between stages and the push-driven validation protocol: a change
// invalidates a stage and everything below it, then a depth-first wave along
// the output links executes each invalid stage whose inputs are all valid.
// A parameter's change reaches the protocol through RunChange.
#include "framework/Process.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

namespace {
// Replace an entry of the same name, or append.
void LinkInto(std::vector<Process*>& list, Process* stage)
{
    for (Process*& entry : list)
        if (entry->name == stage->name) {
            entry = stage;
            return;
        }
    list.push_back(stage);
}
} // namespace

void Connect(Process* upstream, Process* downstream)
{
    LinkInto(upstream->outputs, downstream);
    Print("Set %s's %s-output to %p\n", upstream->name.c_str(), downstream->name.c_str(),
          static_cast<void*>(downstream));
    LinkInto(downstream->inputs, upstream);
    Print("Set %s's %s-input to %p\n\n", downstream->name.c_str(), upstream->name.c_str(),
          static_cast<void*>(upstream));
}

void Process::Invalidate(Parameter* cause)
{
    if (!valid)
        return;
    valid = false;
    Print("%-10s: Invalidating...\n", name.c_str());
    for (Process* next : outputs)
        next->Invalidate(cause);
}

bool Process::AllInputsValid() const
{
    for (const Process* in : inputs)
        if (!in->valid)
            return false;
    return true;
}

void Process::Validate()
{
    const char* n = name.c_str();
    if (valid) {
        Print("%-10s->Validate: Not executig again, already valid...\n", n);
        return;
    }
    if (!AllInputsValid()) {
        Print("%-10s->Validate: Cannot Execute, some inputs invalid!\n", n);
        return;
    }
    if (active) {
        Print("%-10s->Validate: Executing ...\n", n);
        valid = Execute();
        Print("%-10s->Validate: Executing ... %s\n", n, valid ? "SUCCEEDED" : "FAILED");
    } else {
        Print("%-10s->Validate: INACTIVE, not executing ...\n", n);
        OnPassOver();
        valid = true;
    }
    for (Process* next : outputs)
        next->Validate();
}

bool Process::OnParameterUpdate(Parameter* parameter)
{
    Print("%-10s: Parameter %-10s update...\n", name.c_str(), parameter->name.c_str());
    if (active) {
        Invalidate(parameter);
        return true;
    }
    Print("%-10s: Process is inactive, ignoring parameter change...\n", name.c_str());
    return false;
}

// Every owner is told first (a switch switches it, any other change
// invalidates it and what lies below); then, between the framing lines, the
// owners that changed are validated in turn, upstream first through the links.
void Process::RunChange(Parameter& parameter, bool isSwitch, const std::vector<ParameterOwner*>& owners)
{
    const bool on = parameter.value.AsBool();
    std::vector<ParameterOwner*> changed;
    for (ParameterOwner* owner : owners) {
        const bool told = !isSwitch ? owner->OnParameterUpdate(&parameter)
                          : on      ? owner->SwitchOn(&parameter)
                                    : owner->SwitchOff(&parameter);
        if (told)
            changed.push_back(owner);
    }
    Print("... Done invalidating\n\n");
    if (changed.empty())
        return;
    Print("Now Re-Validating...\n\n");
    for (ParameterOwner* owner : changed)
        owner->Revalidate();
    Print("... Done re-validating. Hope you like the result\n\n");
}

bool Process::Activate(bool revalidate, Parameter* cause)
{
    const char* n = name.c_str();
    if (active) {
        Print("%-10s->Activate: Already active. Ignoring!\n", n);
        return false;
    }
    active = true;
    if (!OnActivate(cause))
        return false;
    Print("%-10s->Activate: Invalidating...!\n", n);
    Invalidate(nullptr);
    if (revalidate) {
        Print("%-10s->Activate: Revalidating...!\n", n);
        Validate();
    } else {
        Print("%-10s->Activate: Not revalidating by user request...!\n", n);
    }
    return true;
}

bool Process::Deactivate(bool revalidate, Parameter* cause)
{
    const char* n = name.c_str();
    if (!active) {
        Print("%-10s->Deactivate: Already inactive. Ignoring!\n", n);
        return false;
    }
    active = false;
    if (!OnDeactivate(cause))
        return false;
    Print("%-10s->Deactivate: Invalidating...!\n", n);
    Invalidate(nullptr);
    if (revalidate) {
        Print("%-10s->Deactivate: Revalidating...!\n", n);
        Validate();
    } else {
        Print("%-10s->Deactivate: Not revalidating by user request...!\n", n);
    }
    return true;
}

} // namespace Quorvant
