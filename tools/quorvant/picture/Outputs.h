#pragma once
// Where each picture goes, and checks on output paths before any work is done.
#include <string>
#include <vector>

#include "Options.h"

namespace quorvant {

// The output path for an input: -o, DIR/NAME-quorvant.png or NAME-quorvant.png.
std::string OutputFor(const Options& options, const std::string& input);
// True when both paths name the same file (the output need not exist).
bool SameFile(const std::string& a, const std::string& b);
// The files of a run that would be written twice, or written over a file the
// run reads (an input of another picture, the look), one message each; outputs
// holds the output of each input. Empty when every output is a file of its own.
std::vector<std::string> FindCollisions(const Options& options, const std::vector<std::string>& outputs);
// Creates a folder and its parents; false with a reason in error.
bool MakeFolders(const std::string& dir, std::string& error);
// Why a picture could not be read: missing, a folder, unreadable, or a format
// problem (the engine's reason when it gave one).
std::string WhyUnreadable(const std::string& input, const std::string& engineReason = "");
// Why an output (what: "picture", "look file") could not be written, as far as
// the file system tells, else the writer's reason when it gave one.
std::string WhyUnwritable(const std::string& output, const std::string& what, const std::string& writerReason = "");

} // namespace quorvant
