#pragma once
// Texts and numbers that the engine's printed lines carry and that look
// arbitrary. They are fixed on purpose: hosts, their scripts and stored logs
// match the engine's lines byte for byte, so none of these may change, even
// where they no longer describe this code base.
//
// - A failure report names a check by a source name and a line number
//   ("FAILURE (.\DoGProcesses : 148)"). The pair identifies the check for the
//   hosts; it is not a place in these files.
// - The warning about an unknown file extension has a fixed caption.
// - DevIL's queued errors are printed with a tag saying where they were
//   drained: before a file is read, before pixels are taken, around the copy.
// - The load stage starts with a fixed picture path, used only when a host
//   asks it to reload before it ever loaded a picture.
namespace Quorvant::Fixed {

struct FailureSite {
    const char* source;
    int line;
};

// The load and copy-out stages.
inline constexpr FailureSite kLoadHasImage{".\\IOProcesses", 78};
inline constexpr FailureSite kCopyOutHasSource{".\\IOProcesses", 222};
// The difference-of-Gaussians stages.
inline constexpr FailureSite kCentreSurroundInput{".\\DoGProcesses", 148};
inline constexpr FailureSite kDoGImages{".\\DoGProcesses", 77};
// The soft colour quantization stage.
inline constexpr FailureSite kQuantizationInput{".\\ColorQuantizationProcesses", 62};
inline constexpr FailureSite kQuantizationSource{".\\ColorQuantizationProcesses", 65};
inline constexpr FailureSite kQuantizationImage{".\\ColorQuantizationProcesses", 68};
// The warp-sharpen stage.
inline constexpr FailureSite kWarpInputs{".\\WarpSharpProcesses", 84};
inline constexpr FailureSite kWarpImages{".\\WarpSharpProcesses", 93};
inline constexpr FailureSite kWarpChannels{".\\WarpSharpProcesses", 95};
inline constexpr FailureSite kWarpEdgeSize{".\\WarpSharpProcesses", 97};

inline constexpr const char* kUnknownExtensionCaption = "Pixmill.dll Warning:";

// Tags of PrintLibraryErrors.
inline constexpr int kErrorsBeforeLoad = 155;
inline constexpr int kErrorsBeforePixels = 46;
inline constexpr int kErrorsAroundCopy = 0;

inline constexpr const char* kInitialPicturePath = "../../media/babe.jpg";

} // namespace Quorvant::Fixed
