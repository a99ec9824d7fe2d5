#include "stages/BilateralProcess.h"

#include <cfloat>
#include <cstdio>

#include "kernels/bilateral/BilateralPass.h"
#include "kernels/gaussian/Filter1D.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

constinit const BilateralParameterTable kBilateralParameters = {
    .sigmaH = {"BilatSigmaH", 3.0f,
               "``Horizontal'' (Domain) weight for Bilateral filter. Specifies proximity of filtered pixels.", 0.0f,
               10.0f},
    .sigmaV = {"BilatSigmaV", 4.0f,
               "``Vertical'' (Range) weight for Bilateral filter. Specifies similarity of filtered pixels.", 0.0f,
               10.0f},
    .reset = {"BilatReset", true, "Button-parameter to reset recursion of bilateral filter to 0", ParamKind::button},
    .iterate = {"BilatIterate", true, "Perform next iteration of bilateral filter", ParamKind::button},
    .iterations = {"BilatIterations", 0u,
                   "Used to count total number of iterations. Has not action associated with it!", 0u, 4294967295u},
    .historyH = {"BilatSigmaH%u", 0.0f, "Stored Parameter value", -FLT_MAX, FLT_MAX},
    .historyV = {"BilatSigmaV%u", 0.0f, "Stored Parameter value", -FLT_MAX, FLT_MAX},
};

std::string HistoryName(const ParameterDeclaration<float>& series, unsigned k)
{
    char name[64];
    std::snprintf(name, sizeof name, series.name, k);
    return name;
}

namespace {
// Removes the series' values for k = 1, 2, ... up to the first name not registered.
void RemoveSeries(const ParameterDeclaration<float>& series)
{
    for (unsigned k = 1;; ++k)
        if (!RemoveParameter(HistoryName(series, k).c_str()))
            return;
}

// Records value as the series' entry k; an entry that exists keeps its value.
void StoreSigma(const ParameterDeclaration<float>& series, unsigned k, float value)
{
    const std::string name = HistoryName(series, k);
    Declare(nullptr, ParameterDeclaration<float>{name.c_str(), value, series.comment, series.min, series.max});
}
} // namespace

BilateralProcess::BilateralProcess()
    : Process("BilateralProcess"), sigmaH_(Declare(this, kBilateralParameters.sigmaH)),
      sigmaV_(Declare(this, kBilateralParameters.sigmaV)), reset_(Declare(this, kBilateralParameters.reset)),
      iterate_(Declare(this, kBilateralParameters.iterate)),
      iterations_(Declare(nullptr, kBilateralParameters.iterations))
{
    parameters = {sigmaH_.get(), sigmaV_.get(), reset_.get(), iterate_.get(), iterations_.get()};
    resetParameter = reset_.get();
    iterateParameter = iterate_.get();

    CreateDeclaredImages();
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
    RemoveSeries(kBilateralParameters.historyH);
    RemoveSeries(kBilateralParameters.historyV);
    iterations_.Set(0u, false);
}

void BilateralProcess::StoreHistory(unsigned k, SigmaPair sigmas)
{
    StoreSigma(kBilateralParameters.historyH, k, sigmas.h);
    StoreSigma(kBilateralParameters.historyV, k, sigmas.v);
}

bool BilateralProcess::Execute()
{
    Print("%-10s: Processing...\n", name.c_str());
    const float sigmaH = sigmaH_();
    const float sigmaV = sigmaV_();
    Image& temp = *GetImage("temp");
    Image& out = *GetImage("out");

    // The picture the iteration starts from: the input after a reset (temp
    // becomes a view of it), the last result for a further iteration (temp
    // becomes a copy of it during the first pass). A sigma change starts
    // again from temp as it is.
    const Image* start = &temp;
    if (resetPending) {
        resetPending = false;
        ResetHistory();
        iterations_.get()->SetInt(0, false); // the counter carries the type int until it counts
        Print("BilateralProcess::Execute: Resetting to input image\n");
        start = inputs[0]->images[0];
    } else if (iteratePending) {
        iteratePending = false;
        const unsigned k = iterations_() + 1u;
        iterations_.Set(k, false);
        StoreSigma(kBilateralParameters.historyH, k, sigmaH);
        StoreSigma(kBilateralParameters.historyV, k, sigmaV);
        Print("BilateralProcess::Execute: This is iteration #%u\n", k);
        start = &out;
    }

    Filter1D filter;
    filter.SetSigma(sigmaH);
    // The order depends on the iteration alone: a sigma change redoes the
    // iteration in the order it had, and a replay gives each its own.
    const Axis first = passOrder.FirstDirection(iterations_());
    if (start == &out) {
        BilateralPassKeepingSource(filter, pass_, temp, *start, sigmaV, first);
    } else {
        // From the input, "temp" is a view of it rather than a copy.
        if (start != &temp)
            temp.ShareData(*start);
        pass_.ReshapeLike(temp);
        BilateralPass(filter, pass_, temp, sigmaV, first);
    }
    out.ReshapeLike(temp);
    BilateralPass(filter, out, pass_, sigmaV, Other(first));
    // The first pass's result is kept for the next change, but for large
    // pictures.
    pass_.ReleaseIfLarge();
    // A restart begins the chain of results, an iteration adds one, a sigma
    // change recomputes the last.
    if (start != &temp && start != &out)
        resultSigmas_.clear();
    if (start == &temp && !resultSigmas_.empty())
        resultSigmas_.back() = {sigmaH, sigmaV};
    else
        resultSigmas_.push_back({sigmaH, sigmaV});
    Print("BilateralProcess::Execute: Computed Bilateral Pass\n");
    filter.Release();
    return true;
}

void BilateralProcess::OnPassOver()
{
    // Passed over, the stage keeps its images; a view of an input that has
    // since been remade follows it, as it must not point at freed pixels.
    Image& temp = *GetImage("temp");
    if (temp.borrowed && !inputs.empty() && !inputs[0]->images.empty())
        temp.ShareData(*inputs[0]->images[0]);
}

} // namespace Quorvant
