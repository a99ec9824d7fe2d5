#include "VideoPipeline.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <thread>

#include "VideoProgress.h"

namespace quorvant {

namespace {

// Frames held on each side of the engine.
constexpr std::size_t kQueuedFrames = 4;

// Reads up to size bytes; fewer only at the end of the stream. -1 on error.
ssize_t ReadFull(int fd, unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool WriteFull(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool MakePipe(int fds[2], std::string& why)
{
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // Larger pipes mean fewer switches per frame; the default works too.
    ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    return true;
}

} // namespace

VideoPipeline::VideoPipeline(unsigned engines)
    : engines_(engines ? engines : 1), decoded_(kQueuedFrames + engines_), processed_(kQueuedFrames + engines_)
{}

void VideoPipeline::Interrupt(int signal)
{
    signal_.store(signal);
    Stop(Cause::signal, "interrupted");
}

void VideoPipeline::Stop(Cause cause, const std::string& why)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cause_ != Cause::none)
            return;
        cause_ = cause;
        why_ = why;
    }
    decoded_.Abort();
    processed_.Abort();
    decoder_.Kill();
    encoder_.Kill();
    for (const auto& encoder : moreEncoders_)
        encoder->Kill();
}

std::vector<unsigned char> VideoPipeline::TakeBuffer()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty())
        return {};
    std::vector<unsigned char> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void VideoPipeline::GiveBuffer(std::vector<unsigned char>&& buffer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < 4 * kQueuedFrames + 2 * engines_)
        spare_.push_back(std::move(buffer));
}

void VideoPipeline::ReadFrames(int fd, std::size_t frameBytes)
{
    for (long long index = 0;; ++index) {
        Frame frame;
        frame.index = index;
        frame.pixels = TakeBuffer();
        frame.pixels.resize(frameBytes);
        const ssize_t n = ReadFull(fd, frame.pixels.data(), frameBytes);
        if (n < 0) {
            Stop(Cause::decoder, std::string("cannot read the decoded frames: ") + std::strerror(errno));
            break;
        }
        if (n == 0) {
            decoded_.Close();
            break;
        }
        if (static_cast<std::size_t>(n) < frameBytes) {
            Stop(Cause::decoder, "the decoder stopped inside frame " + std::to_string(index + 1));
            break;
        }
        if (!decoded_.Push(frame))
            break;
    }
    ::close(fd);
}

void VideoPipeline::RelayAudio(int from, int to)
{
    // One thread reads, the other writes: the decoder never waits for the
    // encoder, which takes the sound at the pace of the frames.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> chunks;
    bool ended = false;
    std::thread writer([&] {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return ended || !chunks.empty(); });
                if (chunks.empty())
                    break;
                chunk = std::move(chunks.front());
                chunks.pop_front();
            }
            if (!WriteFull(to, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()))
                break;
        }
        ::close(to);
    });
    std::string buffer(65536, '\0');
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> lock(mutex);
        chunks.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        ready.notify_one();
    }
    ::close(from);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        ready.notify_one();
    }
    writer.join();
}

void VideoPipeline::WriteFrames(const std::vector<int>& fds)
{
    Frame frame;
    while (processed_.Pop(frame)) {
        const int fd = fds[static_cast<std::size_t>(frame.index) % fds.size()];
        if (!WriteFull(fd, frame.pixels.data(), frame.pixels.size())) {
            Stop(Cause::encoder, std::string("the encoder stopped taking frames: ") + std::strerror(errno));
            break;
        }
        GiveBuffer(std::move(frame.pixels));
    }
    for (const int fd : fds)
        ::close(fd);
}

PipelineResult VideoPipeline::Run(const PipelineSetup& setup, const FrameStart& start, const FrameProcess& process)
{
    PipelineResult result;
    const auto began = std::chrono::steady_clock::now();
    const std::size_t frameBytes = setup.frameBytes;

    int fromDecoder[2] = {-1, -1}, toEncoder[2] = {-1, -1};
    int audioOut[2] = {-1, -1}, audioIn[2] = {-1, -1};
    std::string why;
    if (!MakePipe(fromDecoder, why) || !MakePipe(toEncoder, why) ||
        (setup.audioRelay && (!MakePipe(audioOut, why) || !MakePipe(audioIn, why)))) {
        for (const int fd : {fromDecoder[0], fromDecoder[1], toEncoder[0], toEncoder[1], audioOut[0], audioOut[1],
                             audioIn[0], audioIn[1]})
            if (fd >= 0)
                ::close(fd);
        result.why = why;
        return result;
    }
    const bool decoderStarted = decoder_.Start(setup.decoder, setup.decoderInput, fromDecoder[1], why, audioOut[1]);
    ::close(fromDecoder[1]);
    const bool encoderStarted =
        decoderStarted && encoder_.Start(setup.encoder, toEncoder[0], setup.encoderOutput, why, audioIn[0]);
    ::close(toEncoder[0]);
    if (audioOut[1] >= 0)
        ::close(audioOut[1]);
    if (audioIn[0] >= 0)
        ::close(audioIn[0]);
    if (!decoderStarted || !encoderStarted) {
        ::close(fromDecoder[0]);
        ::close(toEncoder[1]);
        if (audioOut[0] >= 0)
            ::close(audioOut[0]);
        if (audioIn[1] >= 0)
            ::close(audioIn[1]);
        decoder_.Kill();
        decoder_.Wait();
        result.why = why;
        return result;
    }
    std::vector<int> encoderInputs = {toEncoder[1]};
    for (const std::vector<std::string>& args : setup.moreEncoders) {
        int fds[2] = {-1, -1};
        bool started = MakePipe(fds, why);
        if (started) {
            moreEncoders_.push_back(std::make_unique<ChildProcess>());
            started = moreEncoders_.back()->Start(args, fds[0], -1, why);
            ::close(fds[0]);
            encoderInputs.push_back(fds[1]);
        }
        if (!started) {
            Stop(Cause::encoder, why);
            break;
        }
    }
    // A signal that came before the children existed could not end them.
    if (signal_.load())
        Stop(Cause::signal, "interrupted");

    std::thread reader([&] { ReadFrames(fromDecoder[0], frameBytes); });
    std::thread writer([&] { WriteFrames(encoderInputs); });
    std::thread relay;
    if (setup.audioRelay)
        relay = std::thread([&] { RelayAudio(audioOut[0], audioIn[1]); });

    ProgressLine progress(setup.progress, setup.expectedFrames);
    std::mutex progressMutex;
    long long done = 0;
    // The look is prepared on the first frame, before any engine takes one.
    Frame first;
    bool haveFirst = decoded_.Pop(first);
    if (haveFirst) {
        std::string failure;
        if (!start(first.pixels.data(), failure)) {
            Stop(Cause::engine, "frame 1: " + failure);
            haveFirst = false;
        }
    }
    // Each engine takes the next decoded frame; the writer puts them back in order.
    auto work = [&](unsigned engine, Frame* initial) {
        Frame frame;
        bool have = initial != nullptr;
        if (have)
            frame = std::move(*initial);
        else
            have = decoded_.Pop(frame);
        while (have) {
            Frame out;
            out.index = frame.index;
            out.pixels = TakeBuffer();
            std::string failure;
            if (!process(engine, frame.pixels.data(), out.pixels, failure)) {
                Stop(Cause::engine, "frame " + std::to_string(frame.index + 1) + ": " + failure);
                return;
            }
            GiveBuffer(std::move(frame.pixels));
            if (!processed_.Push(out.index, out))
                return;
            {
                std::lock_guard<std::mutex> lock(progressMutex);
                progress.Update(++done);
            }
            have = decoded_.Pop(frame);
        }
    };
    if (haveFirst) {
        std::vector<std::thread> engines;
        for (unsigned k = 1; k < engines_; ++k)
            engines.emplace_back(work, k, nullptr);
        work(0, &first);
        for (std::thread& t : engines)
            t.join();
    }

    // The decoder has ended (its output did) unless the run was stopped: any
    // error it reported means the frames are not all there.
    bool stopped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped = cause_ != Cause::none;
    }
    if (!stopped) {
        reader.join();
        const bool decoded = decoder_.Wait();
        if (!decoded || !FirstErrorLine(decoder_.ErrorOutput()).empty())
            Stop(Cause::decoder, "the decoder " + decoder_.HowItEnded());
        else if (done == 0)
            Stop(Cause::decoder, "no frame could be decoded");
    }
    processed_.Close();
    writer.join();
    if (reader.joinable())
        reader.join();
    bool encoded = encoder_.Wait();
    ChildProcess* failedEncoder = encoded ? nullptr : &encoder_;
    for (const auto& encoder : moreEncoders_)
        if (!encoder->Wait() && !failedEncoder)
            failedEncoder = encoder.get();
    encoded = failedEncoder == nullptr;
    decoder_.Wait();
    // Both ends of the relay are gone with the children.
    if (relay.joinable())
        relay.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped = cause_ != Cause::none;
    }
    if (!stopped && !encoded)
        Stop(Cause::encoder, "the encoder " + failedEncoder->HowItEnded());
    progress.Finish();

    std::lock_guard<std::mutex> lock(mutex_);
    result.frames = done;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    switch (cause_) {
    case Cause::none: result.ok = true; break;
    case Cause::signal: result.why = why_; break;
    case Cause::decoder: {
        result.inputFault = true;
        const std::string said = FirstErrorLine(decoder_.ErrorOutput());
        result.why = "cannot decode it: " + (said.empty() ? why_ : said);
        break;
    }
    case Cause::encoder: {
        result.outputFault = true;
        std::string said = FirstErrorLine(encoder_.ErrorOutput());
        for (const auto& encoder : moreEncoders_)
            if (said.empty())
                said = FirstErrorLine(encoder->ErrorOutput());
        result.why = "cannot encode it: " + (said.empty() ? why_ : said);
        break;
    }
    case Cause::engine: result.why = why_; break;
    }
    return result;
}

} // namespace quorvant
