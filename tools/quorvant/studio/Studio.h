#pragma once
// `quorvant studio`: tune a look live in the browser.

namespace quorvant {

// Runs the studio with the arguments after "studio" (argv[0] is "studio");
// returns the exit status.
int RunStudio(int argc, char** argv);

} // namespace quorvant
