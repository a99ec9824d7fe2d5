#pragma once
// The two edge stages. DoGCSProcess blurs the lightness of the bilateral
// result into a centre and a 1.6 times wider surround; DoGProcess turns
// their difference into the soft edge image "Edges" (0 .. 100).
#include <vector>

#include "framework/Process.h"
#include "image/Image.h"
#include "kernels/Filter1D.h"
#include "parameters/Param.h"

namespace Quorvant {

// The parameters of both edge stages (defined at the top of DoGProcesses.cpp).
struct DoGParameterTable {
    // DoGCSProcess creates these, in this order.
    ParameterDeclaration<float> sigma;
    ParameterDeclaration<bool> updateInput;
    ParameterDeclaration<bool> show; // shared: DoGProcess creates it first
    ParameterDeclaration<std::uint32_t> fixAt; // ownerless
    // DoGProcess creates these and then show, in this order.
    ParameterDeclaration<float> scaleSurround;
    ParameterDeclaration<float> blackValue;
    ParameterDeclaration<float> whiteValue;
    ParameterDeclaration<float> zero;
    ParameterDeclaration<float> softness;

    // Visits every parameter of the two stages once.
    template <typename Visit> void ForEachCreated(Visit&& visit) const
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

class DoGCSProcess : public Process {
public:
    DoGCSProcess();
    ~DoGCSProcess() override;

    // Freezing through DoGUpdateInput: DoGFixAt follows the switch, and the
    // stage refuses to become active unless DoGShow and DoGUpdateInput are true.
    bool OnActivate(Parameter* cause) override;
    bool OnDeactivate(Parameter* cause) override;
    bool Execute() override;

private:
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
