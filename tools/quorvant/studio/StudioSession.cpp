#include "StudioSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <vector>

#include "EnginePictures.h"
#include "ParameterValues.h"
#include "StudioJson.h"
#include "LookCheck.h"
#include "LookScaling.h"
#include "ParameterHelp.h"
#include "StudioLook.h"
#include "ValueCheck.h"
#include "StudioPictures.h"
#include "Stages.h"
#include "PictureFormats.h"

namespace quorvant {

namespace {

constexpr std::size_t kMaxLookBytes = 1u << 20;

void CapturePicture(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    auto* c = reinterpret_cast<StudioPicture*>(user);
    c->width = width;
    c->height = height;
    c->stride = stride;
    c->channels = channels;
    if (pixels && height > 0 && stride > 0)
        c->pixels.assign(pixels, pixels + static_cast<std::size_t>(stride) * height);
}

bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

bool WritePrivateFile(const std::string& path, const std::string& bytes, std::string& why)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = "cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name from the page, made safe to show and to put in a download's name.
std::string CleanName(const std::string& hint)
{
    std::string name;
    for (const char c : BaseName(hint)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        name += plain ? c : '_';
        if (name.size() >= 100)
            break;
    }
    while (!name.empty() && name[0] == '.')
        name.erase(0, 1);
    return name.empty() ? "photo" : name;
}

std::string Stem(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

StudioResult Refuse(int status, const std::string& message)
{
    StudioResult r;
    r.status = status;
    r.message = message;
    return r;
}

const char* TypeName(int type)
{
    switch (type) {
    case QVT_FLOAT: return "float";
    case QVT_INT: return "int";
    case QVT_UINT: return "uint";
    case QVT_BOOL: return "bool";
    default: return "unknown";
    }
}

// The one-line help of --help-parameters for a parameter; empty for one it
// does not describe.
std::string HelpFor(const std::string& name)
{
    for (const ParameterHelp& h : ParameterHelps())
        if (name == h.name)
            return h.text;
    return "";
}

} // namespace

bool NormaliseStudioValue(int type, const std::string& text, std::string& normalised)
{
    // A value from the page: short, and of the parameter's type.
    return text.size() <= 64 && NormaliseParameterValue(type, text, normalised);
}

StudioSession::StudioSession(StudioShared& shared, std::string folder)
    : shared_(shared), api_(shared.engines.Api()), output_(shared.output), folder_(std::move(folder)),
      previewMegapixels_(shared.previewMegapixels)
{
    ::mkdir(folder_.c_str(), 0700);
}

StudioSession::~StudioSession()
{
    std::lock_guard<std::mutex> lock(mutex_);
    Discard(photo_);
    if (engine_)
        output_.Capture([&] { shared_.engines.Destroy(engine_); });
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string StudioSession::NewFile(const std::string& stem, const std::string& extension)
{
    return folder_ + "/" + stem + "-" + std::to_string(++fileCount_) + extension;
}

void StudioSession::OnPicture(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    auto* self = reinterpret_cast<StudioSession*>(user);
    StudioPicture& c = self->final_;
    CapturePicture(width, height, pixels, stride, channels, reinterpret_cast<uintptr_t>(&c));
    self->finalValid_ = width > 0 && height > 0;
}

void StudioSession::ReceivePictures()
{
    finalValid_ = false;
    api_.qvtSetCopyOutFn(&StudioSession::OnPicture, reinterpret_cast<uintptr_t>(this));
}

unsigned StudioSession::Iterations()
{
    int32_t n = 0;
    api_.qvtGetParameterInt("BilatIterations", &n);
    return static_cast<unsigned>(n);
}

bool StudioSession::SaveLookFile(const std::string& path)
{
    if (!photo_.Scaled())
        return api_.qvtSaveParameters(path.c_str()) != 0 && ::access(path.c_str(), R_OK) == 0;
    const std::string engineLook = NewFile("view-look", ".xml");
    std::string text, why;
    const bool saved = api_.qvtSaveParameters(engineLook.c_str()) != 0 && ReadFile(engineLook, text);
    ::unlink(engineLook.c_str());
    if (!saved)
        return false;
    FollowHistory();
    // Back to the photo's size: what the engine recorded with the look
    // (results, frozen edges) scaled back, the values the page shows as they
    // were given.
    // A recorded sigma that is the scaled value of one the page shows (the
    // sigma an iteration ran with) gets that value itself, so that the look
    // replays at the photo's size with the very values given.
    std::map<std::string, std::string> given;
    for (const auto& [name, value] : full_)
        if (ScalePower(name) == 1)
            given[ScaledValue(value, photo_.factor, 1)] = value;
    std::map<std::string, std::string> engineValues;
    for (const LookLine& l : ReadLookLines(text))
        engineValues[l.name] = l.value;
    std::vector<LookLine> lines = ReadLookLines(ScaleLookText(text, 1 / photo_.factor));
    for (LookLine& l : lines) {
        const auto full = full_.find(l.name);
        if (full != full_.end()) {
            l.value = full->second;
            continue;
        }
        const auto same = given.find(engineValues[l.name]);
        if (same != given.end() && l.type == "float" && IsStoredLookValue(l.name))
            l.value = same->second;
    }
    return WritePrivateFile(path, WriteLookLines(lines), why);
}

void StudioSession::FollowHistory()
{
    if (!photo_.Scaled())
        return;
    const std::string sigma = "BilatSigmaH";
    unsigned ran = 0;
    for (float ignored = 0; api_.qvtGetParameterFloat((sigma + std::to_string(ran + 1)).c_str(), &ignored);)
        ++ran;
    for (unsigned k = 1; k <= ran; ++k)
        full_.emplace(sigma + std::to_string(k), full_[sigma]);
    for (auto it = full_.begin(); it != full_.end();) {
        const std::string& name = it->first;
        const bool history = name.size() > sigma.size() && name.compare(0, sigma.size(), sigma) == 0;
        if (history && std::strtoul(name.c_str() + sigma.size(), nullptr, 10) > ran)
            it = full_.erase(it);
        else
            ++it;
    }
}

std::string StudioSession::ShownValue(const std::string& name, const char* engineValue)
{
    const auto full = full_.find(name);
    return photo_.Scaled() && full != full_.end() ? full->second : std::string(engineValue);
}

bool StudioSession::Rebuild(const Photo& photo, const std::string& look)
{
    std::string why;
    if (!api_.Restart(why)) {
        std::fprintf(stderr, "quorvant studio: libQuorvantEngine.so: %s\n", why.c_str());
        return false;
    }
    ReceivePictures();
    if (!LoadPhotoIntoEngine(api_, photo.viewPath, why)) {
        std::fprintf(stderr, "quorvant studio: %s\n", why.c_str());
        return false;
    }
    if (!photo.Scaled()) {
        full_.clear();
        return look.empty() || api_.qvtLoadParameters(look.c_str());
    }
    // The view gets the look scaled to its size as quorvant --look LOOK
    // --scale-look=EDGE computes the picture of the copy: the look applied,
    // scaled, and applied afresh from the scaled look saved. The photo's
    // values are kept for the page and the saved look.
    if (!look.empty() && !api_.qvtLoadParameters(look.c_str()))
        return false;
    full_.clear();
    char value[128];
    for (unsigned i = 0; api_.qvtGetParameterName(i, value, sizeof value); ++i) {
        const std::string name(value, strnlen(value, sizeof value));
        if (ScalePower(name) != 0 && api_.qvtGetParameter(name.c_str(), value, sizeof value))
            full_[name] = std::string(value, strnlen(value, sizeof value));
    }
    const std::string scaled = NewFile("view-look", ".xml");
    const bool applied = ScaleLook(api_, photo.factor, why) && api_.qvtSaveParameters(scaled.c_str()) &&
                         api_.Restart(why) && LoadPhotoIntoEngine(api_, photo.viewPath, why) &&
                         api_.qvtLoadParameters(scaled.c_str());
    ::unlink(scaled.c_str());
    if (!applied)
        std::fprintf(stderr, "quorvant studio: the look could not be scaled to the view: %s\n", why.c_str());
    ReceivePictures();
    return applied;
}

bool StudioSession::PreparePhoto(const std::string& path, const std::string& name, bool owned, Photo& photo,
                                 std::string& why)
{
    photo = Photo{};
    photo.path = path;
    photo.viewPath = path;
    photo.name = name;
    photo.owned = owned;
    // Decoded once here, with the engine's limits: a photo that cannot be
    // read is refused before the engine sees it.
    Picture picture;
    if (!ReadPhoto(path, picture, why))
        return false;
    photo.width = picture.width;
    photo.height = picture.height;
    PreviewSize(photo.width, photo.height, previewMegapixels_, photo.viewWidth, photo.viewHeight);
    if (photo.viewWidth != photo.width || photo.viewHeight != photo.height) {
        photo.factor =
            static_cast<double>(std::max(photo.viewWidth, photo.viewHeight)) / std::max(photo.width, photo.height);
        photo.viewPath = NewFile("view", ".tif");
        if (!WriteScaledPicture(std::move(picture), photo.viewPath, photo.viewWidth, photo.viewHeight, why)) {
            ::unlink(photo.viewPath.c_str());
            photo.viewPath = path;
            return false;
        }
    }
    return true;
}

void StudioSession::Discard(const Photo& photo)
{
    if (!photo.thumbPath.empty())
        ::unlink(photo.thumbPath.c_str());
    if (photo.viewPath != photo.path && !photo.viewPath.empty())
        ::unlink(photo.viewPath.c_str());
    if (photo.owned && !photo.path.empty())
        ::unlink(photo.path.c_str());
}

bool StudioSession::Start(const std::string& photo, const std::string& look, std::string& why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    output_.Capture([&] { engine_ = shared_.engines.Create(why); });
    if (!engine_)
        return false;
    const EngineScope scope(engine_);
    // The defaults are the values of a freshly loaded engine.
    char name[256], value[128];
    for (unsigned i = 0; api_.qvtGetParameterName(i, name, sizeof name); ++i) {
        name[sizeof name - 1] = '\0';
        api_.qvtGetParameter(name, value, sizeof value);
        value[sizeof value - 1] = '\0';
        defaults_[name] = value;
        int type = -1;
        api_.qvtGetParameterType(name, &type);
        types_[name] = TypeName(type);
    }
    Photo first;
    if (!PreparePhoto(photo, BaseName(photo), false, first, why)) {
        why = photo + ": " + why;
        return false;
    }
    bool built = false;
    output_.Capture([&] { built = Rebuild(first, look); });
    if (!built) {
        why = photo + ": the engine could not read the picture" + (look.empty() ? "" : " or the look " + look);
        Discard(first);
        return false;
    }
    photo_ = first;
    return true;
}

std::string StudioSession::ParametersJson()
{
    std::string out = "[";
    char name[256], value[128], comment[1024];
    for (unsigned i = 0; api_.qvtGetParameterName(i, name, sizeof name); ++i) {
        name[sizeof name - 1] = '\0';
        int type = -1;
        api_.qvtGetParameterType(name, &type);
        api_.qvtGetParameter(name, value, sizeof value);
        value[sizeof value - 1] = '\0';
        api_.qvtGetComment(name, comment, sizeof comment);
        comment[sizeof comment - 1] = '\0';
        std::string range;
        if (type == QVT_FLOAT) {
            float lo = 0, hi = 0;
            api_.qvtGetMinMaxFloat(name, &lo, &hi);
            range = ",\"min\":" + JsonNumber(lo) + ",\"max\":" + JsonNumber(hi);
        } else if (type == QVT_INT || type == QVT_UINT) {
            int32_t lo = 0, hi = 0;
            api_.qvtGetMinMaxInt(name, &lo, &hi);
            if (type == QVT_UINT)
                range = ",\"min\":" + JsonNumber(static_cast<uint32_t>(lo)) +
                        ",\"max\":" + JsonNumber(static_cast<uint32_t>(hi));
            else
                range = ",\"min\":" + JsonNumber(lo) + ",\"max\":" + JsonNumber(hi);
        }
        const auto def = defaults_.find(name);
        out += std::string(i ? "," : "") + "{\"name\":" + JsonString(name) + ",\"type\":" + JsonString(TypeName(type)) +
               ",\"value\":" + JsonString(ShownValue(name, value)) + range + ",\"comment\":" + JsonString(comment) +
               ",\"help\":" + JsonString(HelpFor(name)) +
               ",\"scaled\":" + (photo_.Scaled() && ScalePower(name) != 0 ? "true" : "false") +
               ",\"default\":" + (def == defaults_.end() ? "null" : JsonString(def->second)) + "}";
    }
    return out + "]";
}

std::string StudioSession::StateJson(const StageRun& run, double ms, bool withParameters,
                                     const std::vector<std::string>& notes)
{
    const Photo& p = photo_;
    std::string out = "{\"version\":" + std::to_string(version_) + ",\"photo\":{\"name\":" + JsonString(p.name) +
                      ",\"width\":" + std::to_string(p.width) + ",\"height\":" + std::to_string(p.height) +
                      ",\"viewWidth\":" + std::to_string(p.viewWidth) +
                      ",\"viewHeight\":" + std::to_string(p.viewHeight) +
                      ",\"scaled\":" + (p.Scaled() ? "true" : "false") + ",\"factor\":" + JsonNumber(p.factor) +
                      "},\"iterations\":" + std::to_string(Iterations()) + ",\"run\":{\"ms\":" + JsonNumber(ms) +
                      ",\"executed\":" + JsonStrings(run.executed) + ",\"failed\":" + JsonStrings(run.failed) + "}";
    if (withParameters)
        out += ",\"parameters\":" + ParametersJson();
    if (!notes.empty())
        out += ",\"notes\":" + JsonStrings(notes);
    return out + "}";
}

StudioResult StudioSession::State()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineScope scope(engine_);
    if (!engine_)
        return Refuse(500, "this page has no engine");
    StudioResult r;
    r.body = StateJson({}, 0, true);
    return r;
}

StudioResult StudioSession::Set(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineScope scope(engine_);
    if (!engine_)
        return Refuse(500, "this page has no engine");
    int type = -1;
    if (name.empty() || !api_.qvtGetParameterType(name.c_str(), &type))
        return Refuse(404, "unknown parameter '" + name + "'");
    std::string normalised;
    if (!NormaliseStudioValue(type, value, normalised))
        return Refuse(400, "bad value '" + value + "' for " + name + " (expected " + TypeName(type) + ")");
    if (!WithinRange(api_, name, type, normalised))
        return Refuse(400, name + " must be within " + RangeText(api_, name, type) + "; " + value + " is outside it");
    // On a scaled view the engine gets the value scaled to the view; the page
    // and the saved look keep the photo's.
    const int power = photo_.Scaled() ? ScalePower(name) : 0;
    const std::string engineValue = ScaledValue(normalised, photo_.factor, power);
    const auto start = std::chrono::steady_clock::now();
    finalValid_ = false;
    const StageRun run = output_.Capture([&] {
        if (type == QVT_BOOL)
            api_.qvtSetParameterBool(name.c_str(), normalised == "1");
        else
            api_.qvtSetParameter(name.c_str(), engineValue.c_str());
    });
    if (power != 0)
        full_[name] = normalised;
    FollowHistory();
    const double ms = MillisecondsSince(start);
    ++version_;
    StudioResult r;
    r.body = StateJson(run, ms, true);
    return r;
}

StudioResult StudioSession::OpenPhoto(const std::string& bytes, const std::string& nameHint)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineScope scope(engine_);
    if (!engine_)
        return Refuse(500, "this page has no engine");
    const std::string name = CleanName(nameHint);
    if (bytes.empty())
        return Refuse(400, "cannot open " + name + ": the file is empty");
    std::string why;
    const std::string extension = PictureExtension(bytes);
    if (extension.empty())
        return Refuse(415, "cannot open " + name + ": it is not a picture the studio can read");
    const std::string path = NewFile("photo", extension);
    if (!WritePrivateFile(path, bytes, why))
        return Refuse(500, "cannot open " + name + ": " + why);
    Photo next;
    if (!PreparePhoto(path, name, true, next, why)) {
        Discard(next);
        return Refuse(415, "cannot open " + name + ": " + why);
    }
    // Keep the look: it is replayed on the new photo, iterations included.
    const std::string look = NewFile("look", ".xml");
    const auto start = std::chrono::steady_clock::now();
    bool loaded = false, restored = true;
    const StageRun run = output_.Capture([&] {
        const bool haveLook = SaveLookFile(look);
        loaded = Rebuild(next, haveLook ? look : "");
        if (!loaded)
            restored = Rebuild(photo_, haveLook ? look : "");
    });
    const double ms = MillisecondsSince(start);
    ::unlink(look.c_str());
    if (!loaded) {
        Discard(next);
        return Refuse(415, "cannot open " + name + ": the engine could not read the picture" +
                               (restored ? "" : "; the previous photo could not be restored either"));
    }
    Discard(photo_);
    photo_ = next;
    ++version_;
    StudioResult r;
    r.body = StateJson(run, ms, true);
    return r;
}

StudioResult StudioSession::LoadLook(const std::string& bytes, const std::string& nameHint)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineScope scope(engine_);
    if (!engine_)
        return Refuse(500, "this page has no engine");
    const std::string name = nameHint.empty() ? "the file" : CleanName(nameHint);
    if (bytes.size() > kMaxLookBytes)
        return Refuse(413, "cannot load " + name + ": it is larger than 1 MB, so not a look file");
    std::string why;
    const std::string look = NewFile("look", ".xml");
    const std::string previous = NewFile("look", ".xml");
    if (!WritePrivateFile(look, bytes, why))
        return Refuse(500, "cannot load the look: " + why);
    // The check every host makes of a look file: no parameter line, no look;
    // unknown names and lines the engine skips are told (the rest applies).
    const LookFileReport report = CheckLookFile(api_, look);
    if (!report.refusal.empty()) {
        ::unlink(look.c_str());
        return Refuse(415, "cannot load " + name + ": " + report.refusal);
    }
    const auto start = std::chrono::steady_clock::now();
    bool loaded = false;
    const StageRun run = output_.Capture([&] {
        const bool havePrevious = SaveLookFile(previous);
        loaded = Rebuild(photo_, look);
        if (!loaded)
            Rebuild(photo_, havePrevious ? previous : "");
    });
    const double ms = MillisecondsSince(start);
    ::unlink(look.c_str());
    ::unlink(previous.c_str());
    if (!loaded)
        return Refuse(500, "cannot load " + name + ": the engine could not read the photo again");
    std::vector<std::string> notes;
    for (const std::string& u : report.unknown)
        notes.push_back(name + ": " + UnknownNameText(u));
    for (const std::string& skipped : report.skipped)
        notes.push_back(name + ": " + skipped);
    for (const std::string& outside : ValuesOutsideTheirRange(api_))
        notes.push_back(name + ": " + outside + "; used as it is");
    ++version_;
    StudioResult r;
    r.body = StateJson(run, ms, true, notes);
    return r;
}

StudioResult StudioSession::ResetLook()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineScope scope(engine_);
    if (!engine_)
        return Refuse(500, "this page has no engine");
    const auto start = std::chrono::steady_clock::now();
    finalValid_ = false;
    bool rebuilt = true;
    const StageRun run = output_.Capture([&] {
        // A scaled view starts afresh with the defaults scaled to it.
        if (photo_.Scaled()) {
            rebuilt = Rebuild(photo_, "");
            return;
        }
        const bool iterated = Iterations() > 0;
        api_.qvtResetParameters();
        // The reset keeps the smoothing that earlier iterations left in the
        // bilateral stage; start it again from the photo.
        if (iterated)
            api_.qvtSetParameterBool("BilatReset", 1);
    });
    if (!rebuilt)
        return Refuse(500, "cannot reset the look: the engine could not read the photo again");
    const double ms = MillisecondsSince(start);
    ++version_;
    StudioResult r;
    r.body = StateJson(run, ms, true);
    return r;
}

StudioResult StudioSession::Stages()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineScope scope(engine_);
    if (!engine_)
        return Refuse(500, "this page has no engine");
    std::string list;
    for (const StageInfo& stage : ListStages(api_)) {
        if (!list.empty())
            list += ',';
        list.append("{\"name\":").append(JsonString(stage.name));
        list.append(",\"label\":").append(JsonString(stage.label));
        list.append(",\"group\":").append(JsonString(stage.group));
        list.append(",\"images\":").append(JsonStrings(stage.images)).append("}");
    }
    if (list.empty())
        return Refuse(500, "the engine lists no stages");
    StudioResult r;
    r.body = "{\"stages\":[" + list + "]}";
    return r;
}

StudioResult StudioSession::SaveLook()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineScope scope(engine_);
    if (!engine_)
        return Refuse(500, "this page has no engine");
    const std::string look = NewFile("look", ".xml");
    StudioResult r;
    const bool ok = SaveLookFile(look) && ReadFile(look, r.body);
    ::unlink(look.c_str());
    if (!ok)
        return Refuse(500, "cannot save the look: the engine could not write it to " + folder_);
    return r;
}

StudioResult StudioSession::SavePicture(const std::string& format)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineScope scope(engine_);
    if (!engine_)
        return Refuse(500, "this page has no engine");
    const PictureFormatInfo* row = FindPictureFormat(format);
    if (!row) {
        std::string names;
        for (const PictureFormatInfo& f : PictureFormats())
            names.append(names.empty() ? "" : ", ").append(f.name);
        return Refuse(400, "cannot save the picture as '" + format + "' (use " + names + ")");
    }
    const std::string extension = std::string(".") + row->name;
    const std::string look = NewFile("look", ".xml");
    const std::string picture = NewFile("picture", extension);
    bool written = false;
    std::string why;
    output_.Capture([&] {
        if (!SaveLookFile(look)) {
            why = "the look could not be written to " + folder_;
            return;
        }
        // The full-size photo with the look replayed, in the engine for full
        // pictures: the picture `quorvant --look` makes of it. The view's
        // engine stays as it is.
        const std::lock_guard<std::mutex> full(shared_.fullMutex);
        const EngineScope fullScope(shared_.fullEngine);
        PictureMetadata metadata;
        if (!shared_.fullEngine)
            why = "there is no engine for full-size pictures";
        else if (!api_.Restart(why))
            return;
        else if (!LoadPhotoIntoEngine(api_, photo_.path, why, &metadata))
            why = "the engine could not read " + photo_.path + ": " + why;
        else if (!api_.qvtLoadParameters(look.c_str()))
            why = "the engine could not apply the look";
        else if (!SaveFinalPicture(api_, picture, why, metadata))
            why = "the engine could not write " + picture;
        else
            written = true;
        // The photo's pixels need not stay in it.
        std::string ignored;
        if (shared_.fullEngine)
            api_.Restart(ignored);
    });
    StudioResult r;
    if (written && !ReadFile(picture, r.body)) {
        written = false;
        why = "cannot read back " + picture;
    }
    ::unlink(look.c_str());
    ::unlink(picture.c_str());
    if (!written)
        return Refuse(500, "cannot save the picture: " + why);
    return r;
}

StudioResult StudioSession::StageImage(const std::string& stage, unsigned index, StudioPicture& picture)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineScope scope(engine_);
    if (!engine_)
        return Refuse(500, "this page has no engine");
    // The final picture of the last change came with the change itself.
    if (stage == "CopyOutProcess" && finalValid_) {
        picture = final_;
        return StudioResult{};
    }
    picture = StudioPicture{};
    if (!api_.qvtGetImageViaCallback(stage.c_str(), index, &CapturePicture, reinterpret_cast<uintptr_t>(&picture)))
        return Refuse(404, "no image " + std::to_string(index) + " in stage '" + stage + "'");
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels.empty())
        return Refuse(404, "stage '" + stage + "' has no picture to show");
    return StudioResult{};
}

StudioResult StudioSession::LookThumbnail(const std::string& lookPath, StudioPicture& picture)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!engine_)
        return Refuse(500, "this page has no engine");
    constexpr int kEdge = 160;
    int width = photo_.viewWidth, height = photo_.viewHeight;
    const int longest = std::max(width, height);
    if (longest > kEdge) {
        width = std::max(1, width * kEdge / longest);
        height = std::max(1, height * kEdge / longest);
    }
    std::string why, text;
    if (photo_.thumbPath.empty()) {
        const std::string path = NewFile("thumb", ".tif");
        Picture view;
        if (!ReadPhoto(photo_.viewPath, view, why) || !WriteScaledPicture(std::move(view), path, width, height, why))
            return Refuse(500, "cannot make a small copy of the photo: " + why);
        photo_.thumbPath = path;
    }
    if (!ReadFile(lookPath, text))
        return Refuse(404, "cannot read the look " + lookPath);
    // The look as it would read on the full-size photo, scaled to the copy.
    std::map<std::string, std::string> full;
    const double factor = static_cast<double>(std::max(width, height)) / std::max(photo_.width, photo_.height);
    const std::string look = NewFile("thumb-look", ".xml");
    if (!WritePrivateFile(look, WriteLookLines(ScaleLookForView(ReadLookLines(text), defaults_, types_, factor, full)),
                          why))
        return Refuse(500, "cannot make the look's thumbnail: " + why);
    bool made = false;
    picture = StudioPicture{};
    output_.Capture([&] {
        const std::lock_guard<std::mutex> fullLock(shared_.fullMutex);
        const EngineScope scope(shared_.fullEngine);
        made = shared_.fullEngine && api_.Restart(why) && LoadPhotoIntoEngine(api_, photo_.thumbPath, why) &&
               api_.qvtLoadParameters(look.c_str()) &&
               api_.qvtGetImageViaCallback("CopyOutProcess", 0, &CapturePicture, reinterpret_cast<uintptr_t>(&picture));
        std::string ignored;
        api_.Restart(ignored);
    });
    ::unlink(look.c_str());
    if (!made || picture.pixels.empty())
        return Refuse(500, "the engine could not make the look's thumbnail");
    return StudioResult{};
}

std::string StudioSession::DownloadName(const std::string& extension)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Stem(photo_.name) + "-quorvant" + extension;
}

} // namespace quorvant
