#pragma once
// The frames' way through `quorvant video`: a reader thread takes raw frames
// from the decoding ffmpeg, engines side by side take them one by one (the
// calling thread runs the first, a thread of its own each other), and a
// writer thread gives the results, back in their order, to the encoding
// ffmpeg. Audio that cannot
// be read from the input twice (a pipe) goes from the decoder to the encoder
// through the command, held in memory as long as the encoder is behind. Bounded queues
// between them keep a few frames in hand on each side, so that the engine
// does not wait for ffmpeg and memory stays small. The first failure (or a
// signal) stops everything: queues are dropped and both children ended.
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VideoChild.h"
#include "VideoQueue.h"

namespace quorvant {

struct PipelineSetup {
    std::vector<std::string> decoder; // argument vectors
    std::vector<std::string> encoder;
    std::size_t frameBytes = 0;    // a decoded frame
    long long expectedFrames = -1; // for the progress line; -1 unknown
    bool progress = false;         // show the progress line on standard error
    int decoderInput = -1;         // the decoder's standard input (-1: /dev/null)
    int encoderOutput = -1;        // the encoder's standard output (-1: /dev/null)
    bool audioRelay = false;       // the decoder's descriptor 3 goes to the encoder's
    // More encoders side by side: frame i goes to encoder i % (1 + these).
    std::vector<std::vector<std::string>> moreEncoders;
};

struct PipelineResult {
    bool ok = false;
    bool inputFault = false;  // the reason concerns the input (decoding) ...
    bool outputFault = false; // ... or the output (encoding)
    std::string why;
    long long frames = 0;
    double seconds = 0;
};

// The engines' part: start gets the first frame before any is processed,
// process turns a decoded frame into one for the encoder on engine number
// engine (0 to engines - 1, each used by one thread at a time); both false
// with a reason.
using FrameStart = std::function<bool(const unsigned char* rgb, std::string& why)>;
using FrameProcess =
    std::function<bool(unsigned engine, const unsigned char* rgb, std::vector<unsigned char>& bgr, std::string& why)>;

class VideoPipeline {
public:
    explicit VideoPipeline(unsigned engines = 1);
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    PipelineResult Run(const PipelineSetup& setup, const FrameStart& start, const FrameProcess& process);
    // From the signal thread, at any time: stop the run as soon as possible.
    void Interrupt(int signal);
    bool Interrupted() const { return signal_.load() != 0; }
    unsigned Engines() const { return engines_; }
    int Signal() const { return signal_.load(); }

private:
    struct Frame {
        long long index = 0;
        std::vector<unsigned char> pixels;
    };
    enum class Cause { none, signal, decoder, encoder, engine };

    void Stop(Cause cause, const std::string& why);
    void ReadFrames(int fd, std::size_t frameBytes);
    void WriteFrames(const std::vector<int>& fds);
    void RelayAudio(int from, int to);
    std::vector<unsigned char> TakeBuffer();
    void GiveBuffer(std::vector<unsigned char>&& buffer);

    unsigned engines_;
    BoundedQueue<Frame> decoded_;
    OrderedQueue<Frame> processed_;
    ChildProcess decoder_, encoder_;
    std::vector<std::unique_ptr<ChildProcess>> moreEncoders_;
    std::mutex mutex_;
    Cause cause_ = Cause::none;
    std::string why_;
    std::atomic<int> signal_{0};
    std::vector<std::vector<unsigned char>> spare_; // buffers to use again, under mutex_
};

} // namespace quorvant
