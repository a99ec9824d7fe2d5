#pragma once
// What a look records beside the parameters so that a replay gives the very
// picture that was on screen: the sigmas each bilateral result of the chain
// was last computed with, and, while the edges are frozen (or switched off),
// what the kept centre and surround were computed from. They are written as further
// ownerless parameters, which a reader that does not know them creates and
// ignores; the replay uses them when present and then removes them again.
//
//   BilatResultSigmaH<k>, BilatResultSigmaV<k>   k = 0 .. iterations: the sigmas
//       of the result made from the picture (0) and of each iteration's result
//   BilatIteratePending                           true: an iteration asked for is still due
//   DoGFrozenSigma                                the DoGSigma of the frozen blurs
//   DoGFrozenSigmaH<k>, DoGFrozenSigmaV<k>       the bilateral chain they were made from
//   DoGFrozen<NAME>                               each parameter of the load stage then
#include <optional>
#include <string>
#include <vector>

#include "parameters/ParameterFile.h"
#include "session/Engine.h"
#include "stages/DoGProcesses.h"

namespace Quorvant {

// The entries a look saved now adds to the registered parameters.
std::vector<FileEntry> LookRecordEntries(const EngineStages& stages);

// True for the name of a recorded entry (of any of the series above).
bool IsLookRecordName(const std::string& name);

// What a look file brought, read from the registered parameters it created.
struct RecordedLook {
    std::vector<SigmaPair> results;   // empty: the look records no chain
    bool iteratePending = false;      // the next bilateral execution iterates
    std::optional<EdgeSource> frozen; // set: the edges were frozen
};
RecordedLook ReadLookRecord();

// Removes every registered parameter of a record (before a look is read, so
// that only the file's own count, and after the replay has used them).
void ClearLookRecord();

} // namespace Quorvant
