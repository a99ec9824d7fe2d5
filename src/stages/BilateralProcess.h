#pragma once
// The iterated, edge-preserving smoothing stage. "temp" holds the input of
// the current iteration, "out" its result; every execution computes one
// separable bilateral iteration from "temp" into "out".
#include "framework/Process.h"
#include "image/Image.h"
#include "stages/PassOrder.h"

namespace Quorvant {

class BilateralProcess : public Process {
public:
    bool resetPending = true;     // next Execute restarts from the input image
    bool iteratePending = false;  // next Execute begins a further iteration
    Parameter* resetParameter = nullptr;    // BilatReset
    Parameter* iterateParameter = nullptr;  // BilatIterate
    PassOrder passOrder;  // which axis each iteration filters first

    BilateralProcess();
    ~BilateralProcess() override;

    // Records from the cause what the next Execute must redo, then invalidates.
    void Invalidate(Parameter* cause) override;
    bool Execute() override;

    // Removes the stored sigma pairs "BilatSigmaH<k>"/"BilatSigmaV<k>" from
    // k = 1 up to the first gap and sets BilatIterations to 0 (no notification).
    // Touches neither the flags nor the images nor the validity.
    void ResetHistory();

private:
    Image pass_{"unspecified", ct_rgb};  // result of the first pass, reused between executions
};

} // namespace Quorvant
