// What a host sees is what it saves: a live picture, after any sequence of
// changes, equals the picture its saved look gives when applied afresh (a
// restarted engine, the same picture, the look), byte for byte, and so does
// every stage image the picture depends on. Driven through the public C
// interface of the shared library, as hosts drive it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvantEngine.h"

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> bytes;
    bool operator==(const Picture&) const = default;
};

// The largest difference of two samples, or -1 when the shapes differ.
int MaxDifference(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.bytes.size() != b.bytes.size())
        return -1;
    int most = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        most = std::max(most, std::abs(int{a.bytes[i]} - int{b.bytes[i]}));
    return most;
}

void Keep(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    auto* picture = reinterpret_cast<Picture*>(user);
    picture->width = width;
    picture->height = height;
    picture->channels = channels;
    picture->bytes.clear();
    for (int y = 0; y < height && pixels; ++y)
        picture->bytes.insert(picture->bytes.end(), pixels + static_cast<std::size_t>(y) * stride,
                              pixels + static_cast<std::size_t>(y) * stride +
                                  static_cast<std::size_t>(width) * channels);
}

// The engine prints its diagnostics on standard output; hundreds of runs
// would flood the test log, so they go to /dev/null while a test runs.
class QuietEngine {
public:
    QuietEngine()
    {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
    }
    ~QuietEngine()
    {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }
    QuietEngine(const QuietEngine&) = delete;
    QuietEngine& operator=(const QuietEngine&) = delete;

private:
    int saved_ = -1;
};

// A small picture with flat regions, edges between them and a gradient, so
// that every stage has something to do.
struct Photo {
    int width;
    int height;
    std::vector<unsigned char> bgr;

    Photo(int w, int h, unsigned seed) : width(w), height(h), bgr(static_cast<std::size_t>(w) * h * 3)
    {
        std::mt19937 random(seed);
        const int cx = w / 3 + static_cast<int>(random() % (w / 3));
        const int cy = h / 3 + static_cast<int>(random() % (h / 3));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &bgr[(static_cast<std::size_t>(y) * w + x) * 3];
                const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < (w * h) / 12;
                const bool band = (x + 2 * y) % 11 < 4;
                const int noise = static_cast<int>(random() % 9);
                p[0] = static_cast<unsigned char>(disc ? 40 + noise : 180 - 5 * x % 120);
                p[1] = static_cast<unsigned char>(band ? 220 - noise : 60 + 6 * y);
                p[2] = static_cast<unsigned char>(disc ? 200 : 30 + (x * 7 + noise) % 90);
            }
    }
    bool Load() const { return qvtLoadImageFromMemory(bgr.data(), width, height, width * 3, QVT_BGR) == 1; }
};

// Every parameter a host may tune: read from the engine, so that a new one
// is covered without a change here. Left out are the ownerless values the
// engine keeps for itself (the iteration counter, the iteration the edges
// were frozen at, the stored sigmas of each iteration).
struct Tunable {
    std::string name;
    int type = QVT_FLOAT;
    float low = 0.0f;
    float high = 0.0f;
    uint32_t lowU = 0;
    uint32_t highU = 0;
    bool button = false;
};

const std::set<std::string> kButtons = {"BilatIterate", "BilatReset", "Reload"};
const std::set<std::string> kBookkeeping = {"BilatIterations", "DoGFixAt"};

std::vector<Tunable> Tunables()
{
    std::vector<Tunable> all;
    char name[128];
    for (unsigned i = 0; qvtGetParameterName(i, name, sizeof name); ++i) {
        name[sizeof name - 1] = '\0';
        const std::string n = name;
        if (kBookkeeping.count(n) || (!n.empty() && n.back() >= '0' && n.back() <= '9'))
            continue;
        Tunable t;
        t.name = n;
        qvtGetParameterType(name, &t.type);
        t.button = kButtons.count(n) > 0;
        if (t.type == QVT_FLOAT)
            qvtGetMinMaxFloat(name, &t.low, &t.high);
        else if (t.type == QVT_UINT)
            qvtGetMinMaxUINT(name, &t.lowU, &t.highU);
        all.push_back(t);
    }
    return all;
}

struct Change {
    std::string name;
    std::string text;
};

std::string Describe(const std::vector<Change>& before, const std::vector<Change>& after)
{
    std::string s;
    for (const Change& c : before)
        s += c.name + "=" + c.text + " ";
    s += "[picture] ";
    for (const Change& c : after)
        s += c.name + "=" + c.text + " ";
    return s;
}

// A random change: iterations and freezing the edges are drawn more often
// than their share, since the replay has most to get right about them.
Change Draw(std::mt19937& random, const std::vector<Tunable>& tunables)
{
    const unsigned roll = random() % 100;
    const Tunable* t = nullptr;
    auto find = [&](const char* name) {
        for (const Tunable& c : tunables)
            if (c.name == name)
                return &c;
        return &tunables[0];
    };
    if (roll < 25)
        t = find("BilatIterate");
    else if (roll < 37)
        t = find("DoGUpdateInput");
    else
        t = &tunables[random() % tunables.size()];
    if (t->button)
        return {t->name, "1"};
    if (t->type == QVT_BOOL) {
        bool now = false;
        qvtGetParameterBool(t->name.c_str(), &now);
        return {t->name, now ? "0" : "1"};
    }
    char text[48];
    if (t->type == QVT_UINT) {
        const uint32_t span = t->highU - t->lowU;
        std::snprintf(text, sizeof text, "%u",
                      static_cast<unsigned>(t->lowU + (span == UINT32_MAX ? random() : random() % (span + 1u))));
        return {t->name, text};
    }
    // Mostly any float of the range, now and then one of its ends.
    const unsigned end = random() % 10;
    const float v = end == 0   ? t->low
                    : end == 1 ? t->high
                               : std::uniform_real_distribution<float>(t->low, t->high)(random);
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return {t->name, text};
}

// The images a picture depends on, by stage and index. The edge image is
// left out while DoGShow is off (it is then neither shown nor kept up to
// date; the centre and surround are kept, and the edges come back to them
// when DoGShow is switched on again), and so is the warp field while the
// warp is skipped.
std::vector<std::pair<std::string, unsigned>> Images()
{
    std::vector<std::pair<std::string, unsigned>> images = {
        {"LoadProcess", 0},      {"BilateralProcess", 0}, {"BilateralProcess", 1}, {"SoftColorQuantizationProcess", 0},
        {"WarpSharpProcess", 0}, {"CopyOutProcess", 0}};
    images.insert(images.end(), {{"DoGCSProcess", 0}, {"DoGCSProcess", 1}});
    bool show = true;
    qvtGetParameterBool("DoGShow", &show);
    if (show)
        images.push_back({"DoGProcess", 0});
    float strength = 0.0f;
    qvtGetParameterFloat("WarpSharpStrength", &strength);
    if (std::fabs(strength) >= 1.1920929e-7f)
        images.push_back({"WarpSharpProcess", 1});
    return images;
}

struct Snapshot {
    Picture last; // the last picture the callback received
    std::vector<std::pair<std::string, Picture>> images;
};

Snapshot Take(const Picture& last)
{
    Snapshot s;
    s.last = last;
    for (const auto& [stage, index] : Images()) {
        Picture p;
        qvtGetImageViaCallback(stage.c_str(), index, &Keep, reinterpret_cast<uintptr_t>(&p));
        s.images.push_back({stage + " " + std::to_string(index), p});
    }
    return s;
}

// The first difference between the live and the replayed snapshot, or empty.
std::string Difference(const Snapshot& live, const Snapshot& replayed)
{
    if (!(live.last == replayed.last))
        return "the picture the host received (max difference " +
               std::to_string(MaxDifference(live.last, replayed.last)) + ")";
    if (live.images.size() != replayed.images.size())
        return "the set of images";
    for (std::size_t i = 0; i < live.images.size(); ++i)
        if (!(live.images[i] == replayed.images[i]))
            return live.images[i].first + " (max difference " +
                   std::to_string(MaxDifference(live.images[i].second, replayed.images[i].second)) + ")";
    if (live.last.bytes.empty())
        return "no picture at all";
    return "";
}

class LookFile {
public:
    LookFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvant-look-test-XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd >= 0)
            ::close(fd);
    }
    ~LookFile() { ::unlink(path_.c_str()); }
    LookFile(const LookFile&) = delete;
    LookFile& operator=(const LookFile&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

void Apply(const std::vector<Change>& changes)
{
    for (const Change& c : changes)
        qvtSetParameter(c.name.c_str(), c.text.c_str());
}

// The snapshot after the changes before and after the picture, and the same
// look saved and applied afresh (after the changes of disturb, when given,
// as a host applies a look to a picture it has already been tuning); the
// text names the first difference.
// With then, both engines go on with those changes after the look was saved
// and applied, and are compared afterwards: the look must hold the state,
// not only the picture of the moment.
std::string LiveAgainstLook(const Photo& photo, const std::vector<Change>& before, const std::vector<Change>& after,
                            const std::vector<Change>& disturb = {}, const std::vector<Change>& then = {})
{
    Picture received;
    LookFile look;
    if (qvtRestart() != 1 || qvtSetCopyOutFn(&Keep, reinterpret_cast<uintptr_t>(&received)) != 1)
        return "the engine did not restart";
    Apply(before);
    if (!photo.Load())
        return "the picture was refused";
    Apply(after);
    if (qvtSaveParameters(look.path()) != -1)
        return "the look was not saved";
    Apply(then);
    const Snapshot live = Take(received);

    received = Picture{};
    if (qvtRestart() != 1 || qvtSetCopyOutFn(&Keep, reinterpret_cast<uintptr_t>(&received)) != 1)
        return "the engine did not restart";
    if (!photo.Load())
        return "the picture was refused";
    Apply(disturb);
    if (qvtLoadParameters(look.path()) != 1)
        return "the look was not applied";
    Apply(then);
    return Difference(live, Take(received));
}

TEST(LiveEqualsLook, RandomSequencesOverEveryTunableParameter)
{
    const Photo photos[] = {{23, 17, 1u}, {16, 21, 2u}};
    constexpr int kSequences = 150; // per photo
    int failed = 0;
    std::string first;
    std::vector<std::string> missing;
    {
        QuietEngine quiet;
        qvtRestart();
        const std::vector<Tunable> tunables = Tunables();
        // Every stage's controls are among them.
        for (const char* name : {"BilatSigmaH", "BilatIterate", "DoGUpdateInput", "DoGShow", "DoGSigma", "QuantLevels",
                                 "QuantColorShow", "WarpSharpStrength", "WarpSharpUseOrlen", "SwapRedBlue", "Reload"}) {
            bool found = false;
            for (const Tunable& t : tunables)
                found = found || t.name == name;
            if (!found)
                missing.push_back(name);
        }
        for (const Photo& photo : photos)
            for (int s = 0; s < kSequences; ++s) {
                std::mt19937 random(static_cast<unsigned>(1000 * photo.width + s));
                // The draws read the current values (a switch is drawn as its
                // opposite), so the sequence is drawn in an engine that runs it.
                qvtRestart();
                std::vector<Change> before, after;
                // A change now and then before there is a picture, then one to five after it.
                if (random() % 4 == 0)
                    before.push_back(Draw(random, tunables));
                Apply(before);
                photo.Load();
                const int count = 1 + static_cast<int>(random() % 5);
                for (int i = 0; i < count; ++i) {
                    after.push_back(Draw(random, tunables));
                    Apply({after.back()});
                }
                // Every other look is applied to an engine that has had
                // other changes since its picture was loaded.
                std::vector<Change> disturb;
                if (s % 2 == 1) {
                    qvtRestart();
                    photo.Load();
                    for (int i = static_cast<int>(random() % 4); i > 0; --i) {
                        disturb.push_back(Draw(random, tunables));
                        Apply({disturb.back()});
                    }
                }
                // Every third pair of engines goes on with one change more.
                std::vector<Change> then;
                if (s % 3 == 2) {
                    qvtRestart();
                    Apply(before);
                    photo.Load();
                    Apply(after);
                    then.push_back(Draw(random, tunables));
                }
                const std::string difference = LiveAgainstLook(photo, before, after, disturb, then);
                if (!difference.empty() && failed++ == 0)
                    first = Describe(before, after) +
                            (disturb.empty() ? "" : "; applied after " + Describe({}, disturb)) +
                            (then.empty() ? "" : "; then " + Describe({}, then)) + ": " + difference;
            }
    }
    EXPECT_TRUE(missing.empty()) << "not tunable: " << missing.front();
    EXPECT_EQ(failed, 0) << failed << " of " << 2 * kSequences << " sequences differ; the first: " << first;
}

// Fixed cases that once failed, so that a failure names its cause at once.
TEST(LiveEqualsLook, CasesThatOnceDiffered)
{
    const Photo photo(23, 17, 1u);
    const struct {
        std::vector<Change> before;
        std::vector<Change> after;
        std::vector<Change> then = {}; // in both engines after the look was saved and applied
    } cases[] = {
        // A toggle that changes nothing once lost the resampling still due.
        {{}, {{"WarpSharpUseOrlen", "1"}}},
        {{}, {{"WarpSharpUseOrlen", "1"}, {"WarpSharpUseOrlen", "0"}}},
        // Edge lines switched off, or frozen, before the picture.
        {{{"DoGShow", "0"}}, {}},
        {{{"DoGUpdateInput", "0"}}, {}},
        {{{"DoGUpdateInput", "0"}}, {{"BilatIterate", "1"}}},
        // A sigma changed before the first iteration.
        {{}, {{"BilatSigmaH", "7.5"}, {"BilatIterate", "1"}}},
        {{}, {{"BilatIterate", "1"}, {"BilatSigmaV", "1.5"}, {"BilatIterate", "1"}}},
        // Frozen edges, then the values they were computed from changed.
        {{}, {{"DoGUpdateInput", "0"}, {"DoGSigma", "4.25"}}},
        {{}, {{"BilatIterate", "1"}, {"DoGUpdateInput", "0"}, {"BilatSigmaH", "0.5"}, {"BilatIterate", "1"}}},
        {{}, {{"DoGUpdateInput", "0"}, {"BilatReset", "1"}, {"BilatIterate", "1"}}},
        {{}, {{"DoGUpdateInput", "0"}, {"SwapRedBlue", "0"}}},
        {{}, {{"DoGShow", "0"}, {"DoGUpdateInput", "0"}, {"BilatIterate", "1"}, {"DoGShow", "1"}}},
        // A float that six digits do not give back.
        {{}, {{"DoGSoftness", "0.123456789"}}},
        // An iteration asked for before the picture is still due after it.
        {{{"BilatIterate", "1"}}, {}, {{"BilatSigmaV", "7"}}},
        // Edge lines switched off keep the blurs the edges come back to.
        {{}, {{"BilatIterate", "1"}, {"DoGShow", "0"}}, {{"DoGUpdateInput", "0"}, {"DoGShow", "1"}}},
    };
    std::vector<std::string> differences;
    {
        QuietEngine quiet;
        for (const auto& c : cases)
            differences.push_back(LiveAgainstLook(photo, c.before, c.after, {}, c.then));
    }
    for (std::size_t i = 0; i < differences.size(); ++i)
        EXPECT_EQ(differences[i], "") << Describe(cases[i].before, cases[i].after);
}

// A change of a parameter that no computation reads, and a look set before
// the picture, give the picture the same values give otherwise.
TEST(LiveEqualsLook, TheOrderOfChangesDoesNotChangeThePicture)
{
    const Photo photo(23, 17, 1u);
    auto picture = [&](const std::vector<Change>& before, const std::vector<Change>& after) {
        Picture received;
        qvtRestart();
        qvtSetCopyOutFn(&Keep, reinterpret_cast<uintptr_t>(&received));
        Apply(before);
        photo.Load();
        Apply(after);
        return Take(received);
    };
    const struct {
        std::vector<Change> before;
        std::vector<Change> after;
        std::vector<Change> same; // after the picture, giving the same
    } cases[] = {
        {{}, {{"WarpSharpUseOrlen", "1"}}, {}},
        {{}, {{"WarpSharpUseOrlen", "1"}, {"WarpSharpUseOrlen", "0"}}, {}},
        {{{"DoGShow", "0"}}, {}, {{"DoGShow", "0"}}},
        {{{"DoGUpdateInput", "0"}}, {}, {{"DoGUpdateInput", "0"}}},
        {{{"QuantColorShow", "0"}}, {}, {{"QuantColorShow", "0"}}},
    };
    std::vector<std::string> differences;
    {
        QuietEngine quiet;
        for (const auto& c : cases)
            differences.push_back(Difference(picture({}, c.same), picture(c.before, c.after)));
    }
    for (std::size_t i = 0; i < differences.size(); ++i)
        EXPECT_EQ(differences[i], "") << Describe(cases[i].before, cases[i].after);
}

// Looks that hold no record of their results (every look saved before the
// record was written, the shipped looks among them, and hand-written ones)
// give the picture the command makes of them wherever they are applied: in
// a fresh engine, twice over, after another look, after other changes.
struct RecordlessLook {
    std::string name;
    std::string text;
    bool complete = true; // names every parameter, as a saved look does
};

using Lines = std::map<std::string, std::string>; // name -> "TYPE VALUE"

// Every parameter of a fresh engine with its value, as a saved look lists them.
Lines DefaultLines()
{
    Lines lines;
    qvtRestart();
    char name[128], value[64];
    for (unsigned i = 0; qvtGetParameterName(i, name, sizeof name); ++i) {
        name[sizeof name - 1] = '\0';
        int type = -1;
        qvtGetParameterType(name, &type);
        qvtGetParameter(name, value, sizeof value);
        value[sizeof value - 1] = '\0';
        const char* typeName = type == QVT_FLOAT  ? "float"
                               : type == QVT_INT  ? "int"
                               : type == QVT_UINT ? "uint"
                                                  : "bool";
        lines[name] = std::string(typeName) + " " + value;
    }
    return lines;
}

std::string LookText(const Lines& lines)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ParameterList version=\"1.0\">\r\n";
    for (const auto& [name, typeAndValue] : lines) {
        const std::size_t space = typeAndValue.find(' ');
        text += "<Parameter name=\"" + name + "\" type=\"" + typeAndValue.substr(0, space) + "\" value=\"" +
                typeAndValue.substr(space + 1) + "\" />\r\n";
    }
    return text + "</ParameterList>\r\n";
}

// The defaults with edits, as a user edits a saved look by hand.
std::string Edited(const Lines& defaults, const Lines& edits)
{
    Lines lines = defaults;
    for (const auto& [name, value] : edits)
        lines[name] = value;
    return LookText(lines);
}

std::vector<RecordlessLook> RecordlessLooks()
{
    std::vector<RecordlessLook> looks;
    for (const char* shipped : {"comic", "edges", "watercolour"}) {
        std::ifstream in(std::string(QUORVANT_SOURCE_DIR) + "/looks/" + shipped + ".xml", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        looks.push_back({std::string("shipped ") + shipped, text.str()});
    }
    const Lines defaults = DefaultLines();
    looks.push_back({"stored pairs and sigmas of its own", Edited(defaults, {{"BilatSigmaH", "float 1.5"},
                                                                             {"BilatSigmaH1", "float 2"},
                                                                             {"BilatSigmaH2", "float 6"},
                                                                             {"BilatSigmaV", "float 5"},
                                                                             {"BilatSigmaV1", "float 9"},
                                                                             {"BilatSigmaV2", "float 2.5"},
                                                                             {"BilatIterations", "uint 2"},
                                                                             {"QuantLevels", "uint 5"}})});
    looks.push_back({"edges frozen at iteration 1 of 3", Edited(defaults, {{"BilatSigmaH1", "float 2"},
                                                                           {"BilatSigmaH2", "float 4"},
                                                                           {"BilatSigmaH3", "float 1"},
                                                                           {"BilatSigmaV1", "float 8"},
                                                                           {"BilatSigmaV2", "float 3"},
                                                                           {"BilatSigmaV3", "float 6"},
                                                                           {"DoGFixAt", "uint 1"},
                                                                           {"DoGSigma", "float 3.5"},
                                                                           {"DoGUpdateInput", "bool FALSE"},
                                                                           {"SwapRedBlue", "bool FALSE"}})});
    looks.push_back({"edges frozen at no replayed iteration", Edited(defaults, {{"BilatSigmaH1", "float 4"},
                                                                                {"BilatSigmaV1", "float 6"},
                                                                                {"DoGFixAt", "uint 0"},
                                                                                {"DoGUpdateInput", "bool FALSE"}})});
    looks.push_back({"edge lines off", Edited(defaults, {{"BilatSigmaH1", "float 5"},
                                                         {"BilatSigmaH2", "float 2"},
                                                         {"BilatSigmaV1", "float 3"},
                                                         {"BilatSigmaV2", "float 9"},
                                                         {"DoGShow", "bool FALSE"},
                                                         {"DoGSigma", "float 4"}})});
    looks.push_back({"a stored pair without its range sigma", Edited(defaults, {{"BilatSigmaH1", "float 6"}})});
    // Files that name a few parameters only leave the others as they are.
    looks.push_back({"sigmas only", LookText({{"BilatSigmaH", "float 5.5"}, {"BilatSigmaV", "float 7"}}), false});
    looks.push_back(
        {"a stored pair only", LookText({{"BilatSigmaH1", "float 0.5"}, {"BilatSigmaV1", "float 9"}}), false});
    return looks;
}

// The names a look sets: the values it leaves alone keep what the engine
// had, so only these (and the buttons, whose effect a look replaces) may
// change before it is applied if the picture is to be the command's.
std::set<std::string> NamesIn(const std::string& text)
{
    std::set<std::string> names;
    const std::regex name("<Parameter name=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

class WrittenLook : public LookFile {
public:
    explicit WrittenLook(const std::string& text) { std::ofstream(path(), std::ios::binary) << text; }
};

// A restarted engine holding the photo, a callback keeping its pictures.
bool Fresh(const Photo& photo, Picture& received)
{
    received = Picture{};
    return qvtRestart() == 1 && qvtSetCopyOutFn(&Keep, reinterpret_cast<uintptr_t>(&received)) == 1 && photo.Load();
}

// What the command makes of a look: the look applied to the photo in a fresh
// engine, saved, and the saved look applied to the photo in a fresh engine.
Snapshot AsTheCommandMakesIt(const Photo& photo, const char* look)
{
    Picture received;
    LookFile saved;
    if (!Fresh(photo, received) || qvtLoadParameters(look) != 1 || qvtSaveParameters(saved.path()) != -1 ||
        !Fresh(photo, received) || qvtLoadParameters(saved.path()) != 1)
        return {};
    return Take(received);
}

TEST(LiveEqualsLook, LooksWithoutARecordGiveTheCommandsPictureWhereverApplied)
{
    const Photo photos[] = {{23, 17, 1u}, {16, 21, 2u}};
    const std::vector<RecordlessLook> looks = RecordlessLooks();
    std::vector<std::string> differences;
    {
        QuietEngine quiet;
        qvtRestart();
        const std::vector<Tunable> every = Tunables();
        for (std::size_t l = 0; l < looks.size(); ++l) {
            const WrittenLook look(looks[l].text);
            const WrittenLook other(looks[(l + 1) % looks.size()].text);
            const std::set<std::string> named = NamesIn(looks[l].text);
            std::vector<Tunable> tunables;
            for (const Tunable& t : every)
                if (t.button || named.count(t.name))
                    tunables.push_back(t);
            for (const Photo& photo : photos) {
                const Snapshot command = AsTheCommandMakesIt(photo, look.path());
                auto check = [&](const std::string& how, const std::vector<const char*>& before,
                                 const std::vector<Change>& changes) {
                    Picture received;
                    bool applied = Fresh(photo, received);
                    for (const char* path : before)
                        applied = applied && qvtLoadParameters(path) == 1;
                    Apply(changes);
                    applied = applied && qvtLoadParameters(look.path()) == 1;
                    const std::string difference = applied ? Difference(command, Take(received)) : "not applied";
                    if (!difference.empty())
                        differences.push_back(looks[l].name + " " + std::to_string(photo.width) + "x" +
                                              std::to_string(photo.height) + ", " + how + ": " + difference);
                };
                check("in a fresh engine", {}, {});
                check("twice", {look.path()}, {});
                check("three times", {look.path(), look.path()}, {});
                // Another look, or changes of parameters a partial look does
                // not name, leave it a different picture.
                if (looks[l].complete)
                    check("after another look", {other.path()}, {});
                for (unsigned seed = 0; seed < 12; ++seed) {
                    std::mt19937 random(seed * 97u + static_cast<unsigned>(l));
                    // The draws read the current values, so they are drawn in
                    // an engine that runs them.
                    Picture scratch;
                    Fresh(photo, scratch);
                    std::vector<Change> changes;
                    for (int i = 1 + static_cast<int>(random() % 5); i > 0; --i) {
                        changes.push_back(Draw(random, tunables));
                        Apply({changes.back()});
                    }
                    check("after " + Describe({}, changes),
                          seed % 3 == 0 && looks[l].complete ? std::vector<const char*>{other.path()}
                                                             : std::vector<const char*>{},
                          changes);
                }
            }
        }
    }
    EXPECT_TRUE(differences.empty()) << differences.size() << " differ; the first: " << differences.front();
}

// Restoring the defaults gives the picture a fresh engine gives the photo,
// whatever was tuned, iterated or frozen before.
TEST(LiveEqualsLook, RestoringTheDefaultsGivesTheFreshPicture)
{
    const Photo photo(23, 17, 1u);
    std::vector<std::string> differences;
    {
        QuietEngine quiet;
        Picture received;
        Fresh(photo, received);
        const Snapshot fresh = Take(received);
        const std::vector<Tunable> tunables = Tunables();
        for (unsigned seed = 0; seed < 40; ++seed) {
            std::mt19937 random(seed);
            Fresh(photo, received);
            std::vector<Change> changes;
            for (int i = 1 + static_cast<int>(random() % 5); i > 0; --i) {
                changes.push_back(Draw(random, tunables));
                Apply({changes.back()});
            }
            const std::string difference =
                qvtResetParameters() == 1 ? Difference(fresh, Take(received)) : "the reset failed";
            if (!difference.empty())
                differences.push_back(Describe({}, changes) + ": " + difference);
        }
    }
    EXPECT_TRUE(differences.empty()) << differences.size() << " differ; the first: " << differences.front();
}

} // namespace
