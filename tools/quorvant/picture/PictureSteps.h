#pragma once
// The steps of one picture of a run that happen outside the engine: checking
// and reading the input (the reader thread), and putting the input's alpha
// back, encoding and writing the output (the writer thread).
#include <chrono>
#include <string>

#include "Options.h"
#include "Picture.h"
#include "PictureDecode.h"

namespace quorvant {

struct PictureJob {
    enum class State { ready, failed, kept, written };
    std::string input;
    std::string output;
    std::chrono::steady_clock::time_point start;
    State state = State::ready;
    std::string why;   // the reason of a failure, to follow the name of the file it is about
    std::string failed; // that file when it is not the input (the output a write failed on)
    Picture in;        // the decoded input
    InputNotes notes;
    Picture out;       // what the engine gave
};

// The format of an output ("-" included) under the run's options; empty when
// the command cannot write it.
std::string OutputFormat(const Options& options, const std::string& output);

// The usage errors of the picture options, found before any work; false with
// the message.
bool CheckPictureRun(const Options& options, std::string& error);

// Reads, decodes and (with --resize) resizes one input, the read step's work
// without the checks of the output; false with a reason that follows the
// input's name.
bool ReadPicture(const Options& options, const std::string& input, Picture& picture, InputNotes& notes,
                 std::string& why);

// Checks the job's output and reads its input; the job fails or is kept
// (--no-clobber) with the reason.
void ReadStep(const Options& options, PictureJob& job);

// Writes a job the engine has finished (a failure names the output in
// job.failed); standardOutput is the descriptor of
// the command's own standard output, for "-o -".
void WriteStep(const Options& options, PictureJob& job, int standardOutput);

} // namespace quorvant
