#pragma once
// `quorvant video IN OUT ...`: every frame of a video abstracted with one look.

namespace quorvant {

// Runs the subcommand; argv[0] is "video". Returns the exit status.
int RunVideo(int argc, char** argv);

} // namespace quorvant
