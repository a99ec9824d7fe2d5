#include "session/Replay.h"

#include <typeinfo>
#include <vector>

#include "framework/Process.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterRegistry.h"
#include "stages/BilateralProcess.h"
#include "stages/DoGProcesses.h"

namespace Quorvant {

namespace {
Parameter* HistoryParameter(const ParameterDeclaration<float>& series, unsigned n)
{
    return FindParameter(HistoryName(series, n).c_str());
}
} // namespace

int ReplayBilateralHistory(Process* loadStage, BilateralProcess* bilateral)
{
    Parameter* updateInput = FindParameter(kDoGParameters.updateInput.name);
    Parameter* sigmaH = FindParameter(kBilateralParameters.sigmaH.name);
    Parameter* sigmaV = FindParameter(kBilateralParameters.sigmaV.name);
    Parameter* iterate = FindParameter(kBilateralParameters.iterate.name);
    if (!loadStage || !bilateral || !updateInput || !sigmaH || !sigmaV || !iterate)
        return 0;

    ListParameters("");

    // Entry 0 holds the current sigmas, entry k those recorded for iteration k.
    std::vector<float> hs{sigmaH->value.AsFloat()};
    std::vector<float> vs{sigmaV->value.AsFloat()};
    for (unsigned n = 1;; ++n) {
        const Parameter* h = HistoryParameter(kBilateralParameters.historyH, n);
        if (!h)
            break;
        const Parameter* v = HistoryParameter(kBilateralParameters.historyV, n);
        hs.push_back(h->value.AsFloat());
        // A hand-edited file may lack the range sigma: the current one stands in.
        vs.push_back(v ? v->value.AsFloat() : vs[0]);
    }

    bilateral->ResetHistory();

    if (!loadStage->Execute())
        return 0;

    const bool freeze = !updateInput->value.AsBool();
    std::uint32_t fixAt = 0;
    if (freeze) {
        const Parameter* fix = FindParameter(kDoGParameters.fixAt.name);
        fixAt = fix ? fix->value.AsUint() : 0;
        updateInput->SetBool(true, false);
    }

    for (std::size_t k = 1; k < hs.size(); ++k) {
        sigmaH->SetFloat(hs[k], false);
        sigmaV->SetFloat(vs[k], false);
        if (freeze && k == fixAt) {
            // This iteration runs through a wave, so the edges follow it; then
            // they are frozen there.
            iterate->SetBool(true, true);
            updateInput->SetBool(false, true);
        } else {
            iterate->SetBool(true, false);
            bilateral->Invalidate(iterate);
            bilateral->Execute();
        }
    }

    // One walk over the registry, in name order (walking it by position
    // would cost a walk from the start per entry). The switches are collected
    // first: the waves they start may register or remove history values.
    std::vector<Parameter*> switches;
    for (const auto& entry : ParameterRegistry())
        if (typeid(*entry.second) == typeid(ActivationParameter))
            switches.push_back(entry.second);
    for (Parameter* p : switches) {
        p->type = pt_bool;
        p->Commit(true);
    }

    sigmaH->SetFloat(hs[0], false);
    sigmaV->SetFloat(vs[0], true);
    return 1;
}

} // namespace Quorvant
