#include "session/Replay.h"

#include <cstring>
#include <typeinfo>
#include <vector>

#include "framework/Process.h"
#include "io/IOProcesses.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterRegistry.h"
#include "session/FreshRun.h"
#include "session/LookRecord.h"
#include "stages/BilateralProcess.h"
#include "stages/DoGProcesses.h"

namespace Quorvant {

namespace {

Parameter* HistoryParameter(const ParameterDeclaration<float>& series, unsigned n)
{
    return FindParameter(HistoryName(series, n).c_str());
}

// A parameter's value and type, to be put back after a detour.
struct Kept {
    Parameter* parameter;
    ValueSlot value;
    ParamType type;
    void Restore() const
    {
        parameter->value = value;
        parameter->type = type;
    }
};

class RecordedReplay {
public:
    RecordedReplay(const EngineStages& stages, Parameter* sigmaH, Parameter* sigmaV, Parameter* iterate)
        : stages_(stages), bilateral_(*stages.bilateral), sigmaH_(sigmaH), sigmaV_(sigmaV), iterate_(iterate)
    {}

    // Computes the chain from the input image: entry 0 the restart, entry k
    // iteration k, each with its own sigmas; pairs, when given, are the
    // stored pairs the iterations register (entry k for iteration k). With
    // lastPending the last entry is only asked for: the recomputation that
    // ends the replay performs it, with the current sigmas.
    void RunChain(const std::vector<SigmaPair>& chain, const std::vector<SigmaPair>* pairs, bool lastPending)
    {
        bilateral_.iteratePending = false;
        for (std::size_t k = 0; k < chain.size(); ++k) {
            sigmaH_->SetFloat(chain[k].h, false);
            sigmaV_->SetFloat(chain[k].v, false);
            if (k == 0) {
                bilateral_.Invalidate(bilateral_.resetParameter);
            } else {
                if (pairs && k < pairs->size())
                    bilateral_.StoreHistory(static_cast<unsigned>(k), (*pairs)[k]);
                iterate_->SetBool(true, false);
                bilateral_.Invalidate(iterate_);
            }
            if (!lastPending || k + 1 < chain.size())
                bilateral_.Execute();
        }
    }

    // Computes the frozen centre and surround from what they were made from
    // and leaves the centre-surround stage switched off, holding them. False
    // when the load stage cannot read its picture.
    bool Freeze(const EdgeSource& frozen)
    {
        std::vector<Kept> picture;
        for (const EdgeSource::Setting& s : frozen.picture) {
            Parameter* p = stages_.load->GetParameter(s.name.c_str());
            if (!p || (p->type == s.type && std::memcmp(p->value.bytes, s.value.bytes, sizeof s.value.bytes) == 0))
                continue;
            picture.push_back({p, p->value, p->type});
            p->value = s.value;
            p->type = s.type;
        }
        if (!picture.empty() && !stages_.load->Execute()) {
            for (const Kept& k : picture)
                k.Restore();
            return false;
        }
        RunChain(frozen.results, nullptr, false);
        if (Parameter* sigma = FindParameter(kDoGParameters.sigma.name)) {
            const Kept kept{sigma, sigma->value, sigma->type};
            sigma->SetFloat(frozen.sigma, false);
            stages_.dogCenterSurround->Execute();
            kept.Restore();
        }
        if (stages_.dogCenterSurround->active)
            stages_.dogCenterSurround->Deactivate(false, nullptr);
        for (const Kept& k : picture)
            k.Restore();
        if (!picture.empty() && !stages_.load->Execute())
            return false;
        bilateral_.ResetHistory();
        return true;
    }

private:
    const EngineStages& stages_;
    BilateralProcess& bilateral_;
    Parameter* sigmaH_;
    Parameter* sigmaV_;
    Parameter* iterate_;
};

} // namespace

int ReplayBilateralHistory(const EngineStages& stages)
{
    Process* loadStage = stages.load;
    BilateralProcess* bilateral = stages.bilateral;
    Parameter* updateInput = FindParameter(kDoGParameters.updateInput.name);
    Parameter* sigmaH = FindParameter(kBilateralParameters.sigmaH.name);
    Parameter* sigmaV = FindParameter(kBilateralParameters.sigmaV.name);
    Parameter* iterate = FindParameter(kBilateralParameters.iterate.name);
    Parameter* fix = FindParameter(kDoGParameters.fixAt.name);
    if (!loadStage || !bilateral || !stages.dogCenterSurround || !updateInput || !sigmaH || !sigmaV || !iterate)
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
    // What a look saved by this engine records beside the values; used once.
    const RecordedLook fileRecord = ReadLookRecord();
    ClearLookRecord();

    bilateral->ResetHistory();

    if (!loadStage->Execute())
        return 0;

    std::vector<SigmaPair> pairs{{hs[0], vs[0]}};
    for (std::size_t k = 1; k < hs.size(); ++k)
        pairs.push_back({hs[k], vs[k]});
    // A look without a record gets the one a fresh engine leaves after it,
    // so that it gives the picture of a fresh run whatever ran before.
    std::optional<FreshRun> fresh;
    if (fileRecord.results.empty()) {
        fresh = FreshRunOf(stages, pairs);
        updateInput->SetBool(fresh->edgesFollow, false);
    }
    const RecordedLook& record = fresh ? fresh->record : fileRecord;

    // The chain as it was computed: result k with the sigmas it was last
    // computed with (a shorter record is completed as the live engine would
    // have made it: result k with the pair iteration k + 1 stored), the last
    // result with the current sigmas by the recomputation below.
    std::vector<SigmaPair> chain;
    for (std::size_t k = 0; k < hs.size(); ++k)
        chain.push_back(k < record.results.size() ? record.results[k] : k + 1 < hs.size() ? pairs[k + 1] : pairs[0]);
    RecordedReplay replay(stages, sigmaH, sigmaV, iterate);
    std::optional<Kept> fixAt;
    if (record.frozen) {
        if (fix)
            fixAt = Kept{fix, fix->value, fix->type};
        if (!replay.Freeze(*record.frozen))
            return 0;
    }
    replay.RunChain(chain, &pairs, true);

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
    // The edges were frozen by the replay itself: the iteration they were
    // frozen at is the look's.
    if (fixAt)
        fixAt->Restore();
    if (fresh && fix)
        fix->SetUint(fresh->fixAt, false);

    sigmaH->SetFloat(hs[0], false);
    sigmaV->SetFloat(vs[0], true);
    // A fresh run restarted the smoothing when its picture was loaded, before
    // the look: its counter carries the type uint, as the look's count left it.
    if (fresh)
        if (Parameter* count = FindParameter(kBilateralParameters.iterations.name); count && count->type != pt_uint)
            count->SetUint(count->value.AsUint(), false);
    // Due after the last result, as it was when the look was saved.
    if (record.iteratePending)
        bilateral->iteratePending = true;
    return 1;
}

} // namespace Quorvant
