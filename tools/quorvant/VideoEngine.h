#pragma once
// The engine's side of `quorvant video`: the look is set up once on the first
// frame, then every frame is loaded from memory and its final picture copied
// out as packed blue-green-red rows.
//
// Loading a new picture resets the smoothing history, so a look with
// bilateral iterations (or with edges frozen at an iteration) is replayed on
// every frame as the picture command replays it on a still: a fresh engine,
// the frame's load wave, then qvtLoadParameters and its wave (the replay's
// first iteration starts from the smoothing the load computed, so the load
// must see a fresh engine's parameters). A look without them stays set
// across loads, and a frame costs one wave. Either way a frame gets what `quorvant` gives its still, and since the
// smoothing's pass order depends only on the iteration number, frames with
// the same look get the same pass order: nothing in the engine flickers.
#include <string>
#include <utility>
#include <vector>

#include "EngineApi.h"

namespace quorvant {

struct FrameLook {
    std::string lookFile;                                    // --look, may be empty
    std::vector<std::pair<std::string, std::string>> sets;  // checked values, in order
    unsigned iterations = 0;
};

class VideoEngine {
public:
    explicit VideoEngine(EngineApi& api) : api_(api) {}
    VideoEngine(const VideoEngine&) = delete;
    VideoEngine& operator=(const VideoEngine&) = delete;
    ~VideoEngine();

    // Starts a fresh engine and sets the look up on the first frame (packed
    // rgb24 rows). False with a reason.
    bool Start(const FrameLook& look, const unsigned char* firstFrame, int width, int height, std::string& why);
    // Abstracts one frame (packed rgb24) into out (packed bgr24, resized).
    bool Process(const unsigned char* rgb, std::vector<unsigned char>& out, std::string& why);
    // True when every frame replays the look (two waves a frame).
    bool ReplaysLook() const { return replay_; }

private:
    static void Receive(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user);
    bool Load(const unsigned char* rgb, std::string& why);
    bool Received(std::string& why) const;

    EngineApi& api_;
    decltype(&::qvtLoadImageFromMemory) loadFromMemory_ = nullptr;
    int width_ = 0, height_ = 0;
    std::string lookPath_; // the whole look, iterations included, in a temporary file
    bool replay_ = false;
    // Where the next final picture goes (null: not wanted).
    std::vector<unsigned char>* target_ = nullptr;
    bool received_ = false;
    bool wrongPicture_ = false;
};

} // namespace quorvant
