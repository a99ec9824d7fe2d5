#pragma once
// The engine's side of `quorvant video`: the look is prepared once on the
// first frame, then every frame is loaded from memory into an engine and its
// final picture copied out as packed blue-green-red rows. Several engines
// (each its own qvtEngine) may work side by side on different frames.
//
// Loading a new picture resets the smoothing history, so a look with
// bilateral iterations (or with edges frozen at an iteration) is replayed on
// every frame as the picture command replays it on a still: a fresh engine,
// the frame's load, then qvtLoadParameters and its wave (the replay's first
// iteration starts from the smoothing the load computed, so the load must
// see a fresh engine's parameters). A look without them stays set across
// loads, and a frame costs one wave. Either way a frame gets what `quorvant`
// gives its still, whichever engine takes it and whatever it took before,
// and since the smoothing's pass order depends only on the iteration number,
// frames with the same look get the same pass order: nothing flickers.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EngineApi.h"
#include "PictureResize.h"

namespace quorvant {

struct FrameLook {
    std::string lookFile;                                  // --look, may be empty
    std::vector<std::pair<std::string, std::string>> sets; // checked values, in order
    unsigned iterations = 0;
    bool scaleLook = false; // --scale-look: to the frames' size
    unsigned scaleReference = 0;
    bool warnOutsideRanges = false; // list the look file's values outside their ranges
    bool Empty() const { return lookFile.empty() && sets.empty() && iterations == 0 && !scaleLook; }
};

// The frames as they come from the decoder (packed rgb24, or rgb48 in the
// machine's byte order when wide) and as the engine sees them (resized first
// when asked); the engine's frames go to the encoder as packed bgr24 (bgr48).
struct FrameShape {
    int width = 0, height = 0; // decoded
    ResizeRequest resize;
    int outWidth = 0, outHeight = 0; // after the resize
    bool wide = false;
    std::size_t InputBytes() const { return Bytes(width, height); }
    std::size_t OutputBytes() const { return Bytes(outWidth, outHeight); }
    std::size_t Bytes(int w, int h) const
    {
        return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * (wide ? 6 : 3);
    }
};

// The look as one parameter file (iterations included) that every engine
// replays, made on the default engine from the first frame and held in
// memory (a memfd the engines open by its /proc name).
class LookPlan {
public:
    LookPlan() = default;
    LookPlan(const LookPlan&) = delete;
    LookPlan& operator=(const LookPlan&) = delete;
    ~LookPlan();

    // False with a reason. warnings gets the look file's values outside
    // their ranges when the look asks for them.
    bool Prepare(EngineApi& api, const FrameLook& look, const FrameShape& shape, const unsigned char* firstFrame,
                 std::string& why, std::vector<std::string>* warnings = nullptr);
    // Empty for the default look.
    const std::string& Path() const { return path_; }
    // True when every frame replays the look (two waves a frame).
    bool Replays() const { return replay_; }

private:
    std::string path_;
    int fd_ = -1; // the look in memory, which path_ names
    bool replay_ = false;
};

struct EngineTwins; // the engine-taking functions of the library

class VideoEngine {
public:
    explicit VideoEngine(EngineApi& api) : api_(api) {}
    VideoEngine(const VideoEngine&) = delete;
    VideoEngine& operator=(const VideoEngine&) = delete;
    ~VideoEngine();

    // Makes the engine of its own (on the calling thread; Start makes it
    // when this was not called). False with a reason.
    bool Create(std::string& why);
    // Sets the plan's look up on the first frame the engine gets. False with
    // a reason.
    bool Start(const LookPlan& plan, const FrameShape& shape, const unsigned char* firstFrame, std::string& why);
    bool Started() const { return plan_ != nullptr; }
    // Abstracts one frame into out.
    bool Process(const unsigned char* rgb, std::vector<unsigned char>& out, std::string& why);

private:
    static void Receive(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user);
    bool Load(const unsigned char* rgb, std::string& why);
    bool Received(std::string& why) const;
    bool FetchWide(std::vector<unsigned char>& out, std::string& why);
    bool Fresh(std::string& why);

    EngineApi& api_;
    std::shared_ptr<const EngineTwins> twins_;
    qvtEngine* engine_ = nullptr;
    const LookPlan* plan_ = nullptr;
    FrameShape shape_;
    int width_ = 0, height_ = 0; // as the engine sees the frames
    std::vector<unsigned char> resized_;
    // Where the next final picture goes (null: not wanted).
    std::vector<unsigned char>* target_ = nullptr;
    bool received_ = false;
    bool wrongPicture_ = false;
};

} // namespace quorvant
