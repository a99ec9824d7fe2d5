#include "api/Library.h"

#include "framework/Process.h"
#include "io/IOProcesses.h"
#include "io/ImageLibrary.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterDefaults.h"
#include "platform/Cpu.h"
#include "platform/Diagnostics.h"
#include "stages/BilateralProcess.h"
#include "stages/ColorQuantizationProcesses.h"
#include "stages/DoGProcesses.h"
#include "stages/WarpSharpProcesses.h"

namespace Quorvant {

EngineStages& Stages()
{
    static EngineStages stages;
    return stages;
}

void LibraryAttach()
{
    Print("DllMain called with reason: %u (DLL_PROCESS_ATTACH)\n", 1u);
    const bool sse2 = ProcessorHasSse2();
    StartImageLibrary();
    Print(sse2 ? "SSE2 enabled for certain math functions.\n"
               : "SSE2 not enabled; processor does not support SSE2.\n");

    // Creation order matters where stages share a parameter: the first stage to
    // ask for DoGShow gives it its description.
    EngineStages& s = Stages();
    s.load = new LoadProcess();
    s.dog = new DoGProcess();
    s.dogCenterSurround = new DoGCSProcess();
    s.bilateral = new BilateralProcess();
    s.quantization = new SoftColorQuantizationProcess();
    s.warpSharp = new WarpSharpProcess();
    s.copyOut = new CopyOutProcess();

    ListParameters("  ");
    StoreDefaults();

    // The link order fixes the warp stage's inputs: edges first, colours second.
    Connect(s.load, s.bilateral);
    Connect(s.bilateral, s.dogCenterSurround);
    Connect(s.dogCenterSurround, s.dog);
    Connect(s.dog, s.warpSharp);
    Connect(s.warpSharp, s.copyOut);
    Connect(s.bilateral, s.quantization);
    Connect(s.quantization, s.warpSharp);
}

void LibraryDetach()
{
    Print("DllMain called with reason: %u (DLL_PROCESS_DETACH)\n", 0u);
    EngineStages& s = Stages();
    // Creation order; the handles are left as they are.
    Process* const stages[] = {s.load, s.dog, s.dogCenterSurround, s.bilateral, s.quantization, s.warpSharp,
                               s.copyOut};
    for (Process* stage : stages)
        delete stage;
    FreeDefaults();
}

} // namespace Quorvant
