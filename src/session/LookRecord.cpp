#include "session/LookRecord.h"

#include <cstdio>
#include <cstring>

#include "parameters/Parameter.h"
#include "parameters/ParameterRegistry.h"
#include "stages/BilateralProcess.h"

namespace Quorvant {

namespace {

constexpr const char* kResultH = "BilatResultSigmaH";
constexpr const char* kResultV = "BilatResultSigmaV";
constexpr const char* kIteratePending = "BilatIteratePending";
constexpr const char* kFrozen = "DoGFrozen";
constexpr const char* kFrozenSigma = "DoGFrozenSigma";
constexpr const char* kFrozenH = "DoGFrozenSigmaH";
constexpr const char* kFrozenV = "DoGFrozenSigmaV";

std::string Numbered(const char* series, std::size_t k) { return series + std::to_string(k); }

// True when name is series followed by decimal digits only.
bool IsNumbered(const std::string& name, const char* series)
{
    const std::size_t n = std::strlen(series);
    return name.size() > n && name.compare(0, n, series) == 0 &&
           name.find_first_not_of("0123456789", n) == std::string::npos;
}

FileEntry FloatEntry(const std::string& name, float v)
{
    FileEntry e{name, pt_float, {}};
    e.value.Store(v);
    return e;
}

void AddChain(std::vector<FileEntry>& entries, const char* h, const char* v, const std::vector<SigmaPair>& chain)
{
    for (std::size_t k = 0; k < chain.size(); ++k) {
        entries.push_back(FloatEntry(Numbered(h, k), chain[k].h));
        entries.push_back(FloatEntry(Numbered(v, k), chain[k].v));
    }
}

// The chain of series h and v from 0 up to the first entry either lacks.
std::vector<SigmaPair> ReadChain(const char* h, const char* v)
{
    std::vector<SigmaPair> chain;
    for (std::size_t k = 0;; ++k) {
        const Parameter* ph = FindParameter(Numbered(h, k).c_str());
        const Parameter* pv = FindParameter(Numbered(v, k).c_str());
        if (!ph || !pv)
            return chain;
        chain.push_back({ph->value.AsFloat(), pv->value.AsFloat()});
    }
}

} // namespace

std::vector<FileEntry> LookRecordEntries(const EngineStages& stages)
{
    std::vector<FileEntry> entries;
    if (stages.bilateral) {
        AddChain(entries, kResultH, kResultV, stages.bilateral->ResultSigmas());
        // A press of BilatIterate before the picture is still due: the next
        // execution of the stage performs it.
        if (stages.bilateral->iteratePending) {
            FileEntry pending{kIteratePending, pt_bool, {}};
            pending.value.Store(true);
            entries.push_back(pending);
        }
    }
    // While the centre-surround stage is off (frozen, or with the edge lines
    // switched off) its images keep what they were last computed from, and
    // the edges come back to them.
    if (stages.dogCenterSurround && !stages.dogCenterSurround->active) {
        const EdgeSource& source = stages.dogCenterSurround->Source();
        if (source.known && !source.results.empty()) {
            entries.push_back(FloatEntry(kFrozenSigma, source.sigma));
            AddChain(entries, kFrozenH, kFrozenV, source.results);
            for (const EdgeSource::Setting& s : source.picture)
                entries.push_back(FileEntry{kFrozen + s.name, s.type, s.value});
        }
    }
    return entries;
}

bool IsLookRecordName(const std::string& name)
{
    return IsNumbered(name, kResultH) || IsNumbered(name, kResultV) || name == kIteratePending ||
           name.compare(0, std::strlen(kFrozen), kFrozen) == 0;
}

RecordedLook ReadLookRecord()
{
    RecordedLook look;
    look.results = ReadChain(kResultH, kResultV);
    const Parameter* pending = FindParameter(kIteratePending);
    look.iteratePending = pending && pending->value.AsBool();
    const Parameter* sigma = FindParameter(kFrozenSigma);
    if (!sigma)
        return look;
    EdgeSource frozen;
    frozen.known = true;
    frozen.sigma = sigma->value.AsFloat();
    frozen.results = ReadChain(kFrozenH, kFrozenV);
    if (frozen.results.empty())
        return look;
    const std::size_t prefix = std::strlen(kFrozen);
    for (const auto& [name, p] : ParameterRegistry()) {
        if (name.compare(0, prefix, kFrozen) != 0 || name == kFrozenSigma || IsNumbered(name, kFrozenH) ||
            IsNumbered(name, kFrozenV))
            continue;
        frozen.picture.push_back({name.substr(prefix), p->value, p->type});
    }
    look.frozen = std::move(frozen);
    return look;
}

void ClearLookRecord()
{
    std::vector<std::string> names;
    for (const auto& entry : ParameterRegistry())
        if (IsLookRecordName(entry.first) && entry.second->owners.empty())
            names.push_back(entry.first);
    for (const std::string& name : names)
        RemoveParameter(name.c_str());
}

} // namespace Quorvant
