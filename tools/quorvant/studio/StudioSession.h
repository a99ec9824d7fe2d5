#pragma once
// One engine driven by the studio page: the photo shown (or a scaled copy of
// it), the look being tuned, and the full-size pictures saved from it. Every
// operation takes the session's lock, so the engine sees one call at a time.
#include <map>
#include <mutex>
#include <string>

#include <cstdint>
#include <vector>

#include "EngineApi.h"
#include "StudioEngineOutput.h"
#include "StudioEngines.h"

namespace quorvant {

// An image copied out of the engine: rows top first, blue-green-red.
struct StudioPicture {
    int width = 0, height = 0, stride = 0, channels = 0;
    std::vector<unsigned char> pixels;
};

// The outcome of an operation, in the form the page is sent.
struct StudioResult {
    int status = 200;    // HTTP status: 200, or the reason for refusing
    std::string message; // one line for the page when status is not 200
    std::string body;    // JSON (or file bytes for downloads)
};

// What the sessions of every page share: the library's engines, the engine's
// output, and the engine that computes full-size pictures, which one session
// at a time uses.
struct StudioShared {
    StudioEngines& engines;
    EngineOutput& output;
    double previewMegapixels;
    qvtEngine* fullEngine = nullptr;
    std::mutex fullMutex;
};

class StudioSession {
public:
    // A session keeps its files in folder, which it makes and removes.
    StudioSession(StudioShared& shared, std::string folder);
    ~StudioSession();
    StudioSession(const StudioSession&) = delete;
    StudioSession& operator=(const StudioSession&) = delete;

    // Makes the session's engine, records the defaults, opens the photo and
    // applies the look (empty: none); false with a reason.
    bool Start(const std::string& photo, const std::string& look, std::string& why);

    StudioResult State();
    // The engine's stages: name, label, parameter group and images, in flow order.
    StudioResult Stages();
    StudioResult Set(const std::string& name, const std::string& value);
    StudioResult OpenPhoto(const std::string& bytes, const std::string& nameHint);
    // A look file from the page; nameHint is the file's name, for messages.
    StudioResult LoadLook(const std::string& bytes, const std::string& nameHint = "");
    StudioResult ResetLook();
    StudioResult SaveLook();                             // body: the parameter file
    StudioResult SavePicture(const std::string& format); // body: the file, in a format of the table
    // A copy of a stage's image (the final picture: "CopyOutProcess", 0).
    StudioResult StageImage(const std::string& stage, unsigned index, StudioPicture& picture);
    // A small picture of the photo with a look file applied (its sizes scaled
    // to the small picture), computed apart from the view.
    StudioResult LookThumbnail(const std::string& lookPath, StudioPicture& picture);
    // The name a download of the picture or the look gets.
    std::string DownloadName(const std::string& extension);

private:
    struct Photo {
        std::string path;     // the full-size photo
        std::string viewPath; // what the engine works on: path, or a scaled copy
        std::string name;     // shown in the page and used for downloads
        int width = 0, height = 0, viewWidth = 0, viewHeight = 0;
        double factor = 1;     // view edge / photo edge
        std::string thumbPath; // a small copy for look thumbnails, made when first asked
        bool owned = false;    // path lies in the session's folder
        bool Scaled() const { return viewPath != path; }
    };

    std::string StateJson(const StageRun& run, double ms, bool withParameters,
                          const std::vector<std::string>& notes = {});
    std::string ParametersJson();
    std::string NewFile(const std::string& stem, const std::string& extension);
    // A fresh engine with the view photo loaded and the look replayed on it,
    // as `quorvant --look` computes a picture.
    bool Rebuild(const Photo& photo, const std::string& look);
    // The look as it holds for the full-size photo: on a scaled view the
    // engine has the spatial values scaled, and the file gets the photo's.
    bool SaveLookFile(const std::string& path);
    // On a scaled view: the photo-size values of the smoothing history follow
    // the iterations the engine ran or dropped.
    void FollowHistory();
    // The value the page shows and a look file gets for a parameter.
    std::string ShownValue(const std::string& name, const char* engineValue);
    bool PreparePhoto(const std::string& path, const std::string& name, bool owned, Photo& photo, std::string& why);
    void Discard(const Photo& photo);
    unsigned Iterations();
    // Registers the receiver of the final picture of every change.
    void ReceivePictures();
    static void OnPicture(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user);

    StudioShared& shared_;
    EngineApi api_; // the routed functions: on the engine in scope
    EngineOutput& output_;
    qvtEngine* engine_ = nullptr;
    std::string folder_;
    double previewMegapixels_;
    std::mutex mutex_;
    Photo photo_;
    std::map<std::string, std::string> defaults_;
    std::map<std::string, std::string> types_; // the type of each parameter, as look files name it
    // On a scaled view: the photo-size value of each spatial parameter (and
    // of the smoothing history), whose scaled value the engine has.
    std::map<std::string, std::string> full_;
    unsigned long fileCount_ = 0;
    unsigned long version_ = 0;
    StudioPicture final_;     // the last picture the engine handed over
    bool finalValid_ = false; // final_ is the engine's current picture
};

// Checks a value sent for a parameter of the given type and gives the text
// the engine should parse; false when it is not a value of that type.
bool NormaliseStudioValue(int type, const std::string& text, std::string& normalised);

} // namespace quorvant
