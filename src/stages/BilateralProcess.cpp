#include "stages/BilateralProcess.h"

#include <cfloat>
#include <cstdio>

#include "kernels/BilateralPass.h"
#include "kernels/Filter1D.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

namespace {
const char* const kIterations = "BilatIterations";

// Removes "<format><k>" for k = 1, 2, ... up to the first name not registered.
void RemoveSeries(const char* format)
{
    char name[64];
    for (unsigned k = 1;; ++k) {
        std::snprintf(name, sizeof name, format, k);
        if (!RemoveParameter(name))
            return;
    }
}

void StoreSigma(const char* format, unsigned k, float value)
{
    char name[64];
    std::snprintf(name, sizeof name, format, k);
    AddFloatParameter(nullptr, name, value, "Stored Parameter value", -FLT_MAX, FLT_MAX);
}
} // namespace

BilateralProcess::BilateralProcess() : Process("BilateralProcess")
{
    parameters.push_back(AddFloatParameter(
        this, "BilatSigmaH", 3.0f,
        "``Horizontal'' (Domain) weight for Bilateral filter. Specifies proximity of filtered pixels.", 0.0f,
        10.0f));
    parameters.push_back(AddFloatParameter(
        this, "BilatSigmaV", 4.0f,
        "``Vertical'' (Range) weight for Bilateral filter. Specifies similarity of filtered pixels.", 0.0f,
        10.0f));
    resetParameter =
        AddBoolParameter(this, "BilatReset", true, "Button-parameter to reset recursion of bilateral filter to 0");
    parameters.push_back(resetParameter);
    iterateParameter = AddBoolParameter(this, "BilatIterate", true, "Perform next iteration of bilateral filter");
    parameters.push_back(iterateParameter);
    parameters.push_back(AddUintParameter(
        nullptr, kIterations, 0u, "Used to count total number of iterations. Has not action associated with it!",
        0u, 4294967295u));

    images.push_back(new Image("temp", ct_lab));
    images.push_back(new Image("out", ct_lab));
    resetPending = true;
    iteratePending = false;
}

BilateralProcess::~BilateralProcess() = default;

void BilateralProcess::Invalidate(Parameter* cause)
{
    if (!OwnsParameter(cause) || cause == resetParameter)
        resetPending = true;
    else if (cause == iterateParameter)
        iteratePending = true;
    Process::Invalidate(cause);
}

void BilateralProcess::ResetHistory()
{
    RemoveSeries("BilatSigmaH%u");
    RemoveSeries("BilatSigmaV%u");
    GetParameter(kIterations)->SetUint(0u, false);
}

bool BilateralProcess::Execute()
{
    Print("%-10s: Processing...\n", name.c_str());
    const float sigmaH = GetParameter("BilatSigmaH")->value.AsFloat();
    const float sigmaV = GetParameter("BilatSigmaV")->value.AsFloat();
    Image& temp = *GetImage("temp");
    Image& out = *GetImage("out");
    Parameter* counter = GetParameter(kIterations);

    if (resetPending) {
        resetPending = false;
        ResetHistory();
        counter->SetInt(0, false);
        Print("BilateralProcess::Execute: Resetting to input image\n");
        temp.CopyFrom(*inputs[0]->images[0]);
    } else if (iteratePending) {
        iteratePending = false;
        const unsigned k = counter->value.AsUint() + 1u;
        counter->SetUint(k, false);
        StoreSigma("BilatSigmaH%u", k, sigmaH);
        StoreSigma("BilatSigmaV%u", k, sigmaV);
        Print("BilateralProcess::Execute: This is iteration #%u\n", k);
        temp.CopyFrom(out);
    }

    pass_.ReshapeLike(temp);
    out.ReshapeLike(temp);

    Filter1D filter;
    filter.SetSigma(sigmaH);
    // The order depends on the iteration alone: a sigma change redoes the
    // iteration in the order it had, and a replay gives each its own.
    const Axis first = passOrder.FirstDirection(counter->value.AsUint());
    BilateralPass(filter, pass_, temp, sigmaV, first);
    BilateralPass(filter, out, pass_, sigmaV, Other(first));
    Print("BilateralProcess::Execute: Computed Bilateral Pass\n");
    filter.Release();
    return true;
}

} // namespace Quorvant
