#pragma once
// The iterated, edge-preserving smoothing stage. "temp" holds the input of
// the current iteration (for the first, a view of the input picture), "out"
// its result; every execution computes one separable bilateral iteration
// from "temp" into "out".
#include <string>
#include <vector>

#include "framework/Process.h"
#include "image/Image.h"
#include "parameters/Param.h"
#include "stages/PassOrder.h"

namespace Quorvant {

// The stage's parameters (defined at the top of BilateralProcess.cpp).
struct BilateralParameterTable {
    // Created by the stage in this order.
    ParameterDeclaration<float> sigmaH;
    ParameterDeclaration<float> sigmaV;
    ParameterDeclaration<bool> reset;
    ParameterDeclaration<bool> iterate;
    ParameterDeclaration<std::uint32_t> iterations; // ownerless counter
    // The sigmas recorded per iteration, created ownerless by Execute: the name
    // is a printf format of the iteration number (see HistoryName); the value
    // of each entry is the sigma of its moment.
    ParameterDeclaration<float> historyH;
    ParameterDeclaration<float> historyV;

    // Visits the parameters the stage creates, in creation order.
    template <typename Visit>
    void ForEachCreated(Visit&& visit) const
    {
        visit(sigmaH);
        visit(sigmaV);
        visit(reset);
        visit(iterate);
        visit(iterations);
    }
};
extern const BilateralParameterTable kBilateralParameters;

// The name of a history value: series historyH or historyV, iteration k (1, 2, ...).
std::string HistoryName(const ParameterDeclaration<float>& series, unsigned k);

// The two sigmas one bilateral iteration was computed with.
struct SigmaPair {
    float h = 0.0f;
    float v = 0.0f;
    bool operator==(const SigmaPair&) const = default;
};

class BilateralProcess : public Process {
public:
    bool resetPending = true;              // next Execute restarts from the input image
    bool iteratePending = false;           // next Execute begins a further iteration
    Parameter* resetParameter = nullptr;   // BilatReset
    Parameter* iterateParameter = nullptr; // BilatIterate
    PassOrder passOrder;                   // which axis each iteration filters first

    BilateralProcess();
    ~BilateralProcess() override;

    // Records from the cause what the next Execute must redo, then invalidates.
    void Invalidate(Parameter* cause) override;
    bool Execute() override;
    void OnPassOver() override;

    // Removes the stored sigma pairs "BilatSigmaH<k>"/"BilatSigmaV<k>" from
    // k = 1 up to the first gap and sets BilatIterations to 0 (no notification).
    // Touches neither the flags nor the images nor the validity.
    void ResetHistory();

    // The sigmas each result since the last restart from the input was last
    // computed with: entry 0 the result made from the input, entry k the one
    // iteration k made; the last entry is "out". Stored pair k holds the
    // sigmas current when iteration k began, which are those of result k - 1
    // while the host drives the iterations but not after a replay of a look
    // without this record; a saved look records these as well.
    const std::vector<SigmaPair>& ResultSigmas() const { return resultSigmas_; }
    // Registers the stored pair of iteration k (1, 2, ...) with these values,
    // as the iteration step does; a pair that exists keeps its values.
    void StoreHistory(unsigned k, SigmaPair sigmas);

private:
    std::vector<SigmaPair> resultSigmas_;
    Image pass_{"unspecified", ct_rgb}; // result of the first pass, freed after each execution
    // Declared in creation order, which fixes the load lines.
    Param<float> sigmaH_;
    Param<float> sigmaV_;
    Param<bool> reset_;
    Param<bool> iterate_;
    Param<std::uint32_t> iterations_;
};

} // namespace Quorvant
