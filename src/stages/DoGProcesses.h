#pragma once
// The two edge stages. DoGCSProcess blurs the lightness of the bilateral
// result into a centre and a 1.6 times wider surround; DoGProcess turns
// their difference into the soft edge image "Edges" (0 .. 100).
#include <vector>

#include "framework/Process.h"
#include "image/Image.h"
#include "kernels/gaussian/Filter1D.h"
#include "parameters/Param.h"
#include "stages/BilateralProcess.h"

namespace Quorvant {

// The parameters of both edge stages (defined at the top of DoGProcesses.cpp).
struct DoGParameterTable {
    // DoGCSProcess creates these, in this order.
    ParameterDeclaration<float> sigma;
    ParameterDeclaration<bool> updateInput;
    ParameterDeclaration<bool> show;           // shared: DoGProcess creates it first
    ParameterDeclaration<std::uint32_t> fixAt; // ownerless
    // DoGProcess creates these and then show, in this order.
    ParameterDeclaration<float> scaleSurround;
    ParameterDeclaration<float> blackValue;
    ParameterDeclaration<float> whiteValue;
    ParameterDeclaration<float> zero;
    ParameterDeclaration<float> softness;

    // Visits every parameter of the two stages once.
    template <typename Visit>
    void ForEachCreated(Visit&& visit) const
    {
        visit(sigma);
        visit(updateInput);
        visit(show);
        visit(fixAt);
        visit(scaleSurround);
        visit(blackValue);
        visit(whiteValue);
        visit(zero);
        visit(softness);
    }
};
extern const DoGParameterTable kDoGParameters;

// What the centre and surround were last computed from: while the edges are
// frozen (DoGUpdateInput false) the picture depends on it, and a look
// records it so that a replay can compute the same blurs.
struct EdgeSource {
    bool known = false;             // false until the stage has executed
    std::vector<SigmaPair> results; // the bilateral chain, as ResultSigmas() gave it
    float sigma = 0.0f;             // DoGSigma
    // The parameters of the stage that made the bilateral stage's input.
    struct Setting {
        std::string name;
        ValueSlot value;
        ParamType type = pt_float;
    };
    std::vector<Setting> picture;
};

class DoGCSProcess : public Process {
public:
    DoGCSProcess();
    ~DoGCSProcess() override;

    // Freezing through DoGUpdateInput: DoGFixAt follows the switch, and the
    // stage refuses to become active unless DoGShow and DoGUpdateInput are true.
    bool OnActivate(Parameter* cause) override;
    bool OnDeactivate(Parameter* cause) override;
    // Passed over with nothing to keep (no centre and surround of the
    // input's size yet, as when the edges were frozen before the first
    // picture), the stage computes them once from the current input.
    void OnPassOver() override;
    bool Execute() override;

    const EdgeSource& Source() const { return source_; }

private:
    void RecordSource(float sigma);

    EdgeSource source_;
    // Kept between executions: the taps while the sigma stays, the blurs' scratch.
    Filter1D centreFilter_;
    Filter1D surroundFilter_;
    std::vector<float> scratch_;
    // Declared in creation order, which fixes the load lines.
    Param<float> sigma_;
    Param<bool> updateInput_;
    Param<bool> show_;
    Param<std::uint32_t> fixAt_;
};

class DoGProcess : public Process {
public:
    DoGProcess();
    ~DoGProcess() override;

    // "Edges" becomes uniformly 100 * DoGWhiteValue: no edge lines.
    bool OnDeactivate(Parameter* cause) override;
    // Passed over, "Edges" keeps that content in the shape of the centre
    // (which changes when the stage was switched off before a picture).
    void OnPassOver() override;
    bool Execute() override;

private:
    // Declared in creation order, which fixes the load lines.
    Param<float> scaleSurround_;
    Param<float> blackValue_;
    Param<float> whiteValue_;
    Param<float> zero_;
    Param<float> softness_;
    Param<bool> show_;
};

} // namespace Quorvant
