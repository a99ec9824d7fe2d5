#pragma once
// The steps of one picture of a run that happen outside the engine: checking
// and reading the input (a reader thread), putting the input's alpha back and
// encoding the output (an encoder thread), and writing it (in the order of the
// inputs).
#include <chrono>
#include <string>
#include <vector>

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
    std::string why;    // the reason of a failure, to follow the name of the file it is about
    std::string failed; // that file when it is not the input (the output a write failed on)
    Picture in;         // the decoded input
    InputNotes notes;
    Picture out;                        // what the engine gave
    std::vector<unsigned char> encoded; // the output file's bytes, once encoded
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

// Puts the input's alpha back into a job the engine has finished and encodes
// it into job.encoded (a failure names the output in job.failed); several
// jobs may be encoded at once.
void EncodeStep(const Options& options, PictureJob& job);

// Writes an encoded job's output (a failure names it in job.failed);
// standardOutput is the descriptor of the command's own standard output, for
// "-o -". Jobs are written one at a time, in their order.
void WriteStep(PictureJob& job, int standardOutput);

} // namespace quorvant
