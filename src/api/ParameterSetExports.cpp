// Exported functions for whole parameter sets: save, load with replay, reset.
#include <string>

#include "QuorvantEngine.h"
#include "api/ExportGuard.h"
#include "api/Library.h"
#include "io/IOProcesses.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterFile.h"
#include "session/LookRecord.h"
#include "session/Replay.h"
#include "stages/BilateralProcess.h"

using namespace Quorvant;

namespace {

int SaveSet(const char* path) { return path && SaveParameters(path, LookRecordEntries(Stages())) ? -1 : 0; }

int LoadSet(const char* path)
{
    BilateralProcess* bilateral = Stages().bilateral;
    if (!bilateral)
        return 0;
    // A file that cannot be read, or is refused, changes nothing, not even
    // the history.
    std::string text;
    if (!ReadParameterFile(path, text))
        return 0;
    bilateral->ResetHistory();
    // Only the file's own record may steer the replay.
    ClearLookRecord();
    ApplyParameterText(text, path);
    return ReplayBilateralHistory(Stages());
}

int ResetSet()
{
    BilateralProcess* bilateral = Stages().bilateral;
    if (!bilateral)
        return 0;
    bilateral->ResetHistory();
    ClearLookRecord();
    if (!Parameter::SetParameters())
        return 0;
    return ReplayBilateralHistory(Stages());
}

} // namespace

extern "C" {

QVT_API int qvtSaveParameters(const char* path)
{
    return Guard([&] { return SaveSet(path); });
}
QVT_API int qvtEngineSaveParameters(qvtEngine* e, const char* path)
{
    return GuardEngine(e, [&] { return SaveSet(path); });
}

QVT_API int qvtLoadParameters(const char* path)
{
    return Guard([&] { return LoadSet(path); });
}
QVT_API int qvtEngineLoadParameters(qvtEngine* e, const char* path)
{
    return GuardEngine(e, [&] { return LoadSet(path); });
}

QVT_API int qvtResetParameters(void)
{
    return Guard([&] { return ResetSet(); });
}
QVT_API int qvtEngineResetParameters(qvtEngine* e)
{
    return GuardEngine(e, [&] { return ResetSet(); });
}

QVT_API int qvtRestart(void)
{
    return Guard([&] {
        LibraryRestart();
        return 1;
    });
}
QVT_API int qvtEngineRestart(qvtEngine* e)
{
    return GuardEngine(e, [&] {
        RestartEngine(*e);
        return 1;
    });
}

} // extern "C"
