#pragma once
// The base of every stage: links, parameters, owned images, name and the two
// flags of the validation protocol.
#include <cstddef>
#include <string>
#include <vector>

#include "parameters/ParameterOwner.h"
#include "platform/FixedDiagnostics.h"

namespace Quorvant {

class Image;
class Parameter;

class Process : public ParameterOwner {
public:
    std::vector<Process*> inputs;       // upstream stages, in link order (not owned)
    std::vector<Process*> outputs;      // downstream stages, in link order (not owned)
    std::vector<Parameter*> parameters; // parameters the stage reads, in creation order
    std::vector<Image*> images;         // images the stage writes, owned
    std::string name;
    bool valid = false;
    bool active = true;

    explicit Process(const char* name);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Clears valid and invalidates the outputs.
    virtual void Invalidate(Parameter* cause);
    // Activation hooks; the base does nothing.
    virtual bool OnActivate(Parameter* cause);
    virtual bool OnDeactivate(Parameter* cause);
    virtual ~Process();
    // Computes the stage's images from its inputs.
    virtual bool Execute() = 0;
    // A parameter of the stage changed.
    virtual bool OnParameterUpdate(Parameter* parameter) override;
    // Called when validation passes the inactive stage over: a stage whose
    // deactivation gave its images a placeholder content keeps it in step with
    // the shape of its inputs here. The base does nothing.
    virtual void OnPassOver();
    // A stage may leave an image to be computed when it is asked for (see
    // WarpSharpProcess): whoever hands a stage's images out calls this first,
    // and it brings every image of the stage up to date. The base has nothing
    // left to do.
    virtual void CompleteImages();
    // A stage whose first image is a Lab picture it has left to be computed
    // may write that picture's 8-bit blue, green, red bytes straight into
    // picture instead, sparing the float image; true when it did (picture then
    // holds what converting the completed image would give). The base does not.
    virtual bool RenderBgrPicture(Image& picture);

    void Validate();
    // A parameter of the stage changed: the validation protocol for all its
    // owners (framework/Validation.cpp).
    void RunChange(Parameter& parameter, bool isSwitch, const std::vector<ParameterOwner*>& owners) override;
    // The protocol's view of each owner: activation switches change the
    // state without validating, and Revalidate validates.
    bool SwitchOn(Parameter* cause) override { return Activate(false, cause); }
    bool SwitchOff(Parameter* cause) override { return Deactivate(false, cause); }
    void Revalidate() override { Validate(); }
    bool AllInputsValid() const;
    bool Activate(bool revalidate, Parameter* cause);
    bool Deactivate(bool revalidate, Parameter* cause);

    // Makes the images the stage table declares for this stage's name, in
    // their order (framework/StageTable.h).
    void CreateDeclaredImages();
    Parameter* GetParameter(const char* name) const;
    Image* GetImage(const char* name) const;
    bool OwnsParameter(const Parameter* parameter) const;
};

// Link upstream -> downstream on both sides, printing the two link lines.
void Connect(Process* upstream, Process* downstream);
Process* FindProcess(const char* name);
// Prints "FAILURE (file : line)\ntext\n" for a failed precondition of Execute.
void ReportFailure(const char* text, const char* file, int line);
// The same with a fixed site (see platform/FixedDiagnostics.h).
inline void ReportFailure(const char* text, const Fixed::FailureSite& site)
{
    ReportFailure(text, site.source, site.line);
}

} // namespace Quorvant
