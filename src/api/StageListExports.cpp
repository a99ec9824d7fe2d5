// The exported list of stages and their images, read from the stage table,
// so that hosts need not spell the graph out themselves.
#include "QuorvantEngine.h"
#include "api/CopyText.h"
#include "api/ExportGuard.h"
#include "framework/StageTable.h"

using namespace Quorvant;

namespace {

int StageCount() { return static_cast<int>(kStageCount); }

int StageName(unsigned int index, char* buffer, int size)
{
    if (index >= kStageCount)
        return 0;
    CopyText(kStageTable[index].name, buffer, size);
    return 1;
}

int StageImageName(const char* stage, unsigned int index, char* buffer, int size)
{
    const StageDeclaration* declared = FindStageDeclaration(stage);
    if (!declared || index >= StageImageCount(*declared))
        return 0;
    CopyText(declared->images[index].name, buffer, size);
    return 1;
}

int StageLabel(const char* stage, char* buffer, int size)
{
    const StageDeclaration* declared = FindStageDeclaration(stage);
    if (!declared)
        return 0;
    CopyText(declared->label, buffer, size);
    return 1;
}

int StageParameterGroup(const char* stage, char* buffer, int size)
{
    const StageDeclaration* declared = FindStageDeclaration(stage);
    if (!declared)
        return 0;
    CopyText(declared->parameterGroup, buffer, size);
    return 1;
}

} // namespace

extern "C" {

QVT_API int qvtGetStageCount(void)
{
    return Guard([&] { return StageCount(); });
}
QVT_API int qvtEngineGetStageCount(qvtEngine* e)
{
    return GuardEngine(e, [&] { return StageCount(); });
}

QVT_API int qvtGetStageName(unsigned int index, char* buffer, int size)
{
    return Guard([&] { return StageName(index, buffer, size); });
}
QVT_API int qvtEngineGetStageName(qvtEngine* e, unsigned int index, char* buffer, int size)
{
    return GuardEngine(e, [&] { return StageName(index, buffer, size); });
}

QVT_API int qvtGetStageImageName(const char* stage, unsigned int index, char* buffer, int size)
{
    return Guard([&] { return StageImageName(stage, index, buffer, size); });
}
QVT_API int qvtEngineGetStageImageName(qvtEngine* e, const char* stage, unsigned int index, char* buffer, int size)
{
    return GuardEngine(e, [&] { return StageImageName(stage, index, buffer, size); });
}

QVT_API int qvtGetStageLabel(const char* stage, char* buffer, int size)
{
    return Guard([&] { return StageLabel(stage, buffer, size); });
}
QVT_API int qvtEngineGetStageLabel(qvtEngine* e, const char* stage, char* buffer, int size)
{
    return GuardEngine(e, [&] { return StageLabel(stage, buffer, size); });
}

QVT_API int qvtGetStageParameterGroup(const char* stage, char* buffer, int size)
{
    return Guard([&] { return StageParameterGroup(stage, buffer, size); });
}
QVT_API int qvtEngineGetStageParameterGroup(qvtEngine* e, const char* stage, char* buffer, int size)
{
    return GuardEngine(e, [&] { return StageParameterGroup(stage, buffer, size); });
}

} // extern "C"
