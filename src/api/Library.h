#pragma once
// The engine's lifetime inside a process: the seven stages built and linked
// when the library is loaded, destroyed when it is unloaded.
namespace Quorvant {

class LoadProcess;
class DoGProcess;
class DoGCSProcess;
class BilateralProcess;
class SoftColorQuantizationProcess;
class WarpSharpProcess;
class CopyOutProcess;

// Library-wide stage handles; null until LibraryAttach has run.
struct EngineStages {
    LoadProcess* load = nullptr;
    DoGProcess* dog = nullptr;
    DoGCSProcess* dogCenterSurround = nullptr;
    BilateralProcess* bilateral = nullptr;
    SoftColorQuantizationProcess* quantization = nullptr;
    WarpSharpProcess* warpSharp = nullptr;
    CopyOutProcess* copyOut = nullptr;
};
EngineStages& Stages();

// The bodies of the library's load and unload hooks.
void LibraryAttach();
void LibraryDetach();
// Releases the registries and the defaults list; called by the unload hook
// after the stages were destroyed. Parameters still registered (those that
// never had an owner) are freed without printing.
void ReleaseLibraryStorage();

} // namespace Quorvant
