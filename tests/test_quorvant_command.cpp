// The quorvant command run as a user runs it: in a scratch folder, with real
// photos, checking exit status, its lines and the pictures it writes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "ProcessRunner.h"
#include "TestSupport.h"
#include "io/ImageFile.h"

using QuorvantTest::CommandRun;
using QuorvantTest::PhotoPath;
using QuorvantTest::RunCommand;

using QuorvantTest::LoadedPicture;

namespace {

class QuorvantCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = scratch_.Path();
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
    }
    CommandRun Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), QUORVANT_COMMAND);
        return RunCommand(args, dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    bool Exists(const std::string& name) const { return QuorvantTest::FileExists(Path(name)); }

    QuorvantTest::ScratchDir scratch_;

    std::string dir_;
};

} // namespace

TEST_F(QuorvantCommand, WithoutArgumentsAbstractsTheBundledSample)
{
    const CommandRun run = Run({});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "wrote coffee-quorvant.png\n");
    EXPECT_EQ(run.err, "");
    const LoadedPicture picture(Path("coffee-quorvant.png"));
    ASSERT_EQ(picture.result, Quorvant::fr_ok);
    EXPECT_EQ(picture.width, 600u);
    EXPECT_EQ(picture.height, 400u);
}

TEST_F(QuorvantCommand, WritesTheFormatOfTheOutputsExtensionAtTheInputsSize)
{
    for (const char* name : {"cat.png", "cat.jpg", "cat.bmp"}) {
        const CommandRun run = Run({PhotoPath("chelsea.png"), "-o", name});
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_EQ(run.out, std::string("wrote ") + name + "\n");
        const LoadedPicture picture(Path(name));
        ASSERT_EQ(picture.result, Quorvant::fr_ok) << name;
        EXPECT_EQ(picture.width, 451u) << name;
        EXPECT_EQ(picture.height, 300u) << name;
    }
    EXPECT_EQ(QuorvantTest::ReadText(Path("cat.jpg")).substr(0, 2), "\xFF\xD8"); // a real JPEG, not a renamed PNG
}

TEST_F(QuorvantCommand, ChecksParameterNamesAndValues)
{
    const CommandRun good =
        Run({"--set", "QuantLevels=5", "--set", "DoGShow=false", PhotoPath("chelsea.png"), "-o", "good.png"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_TRUE(Exists("good.png"));

    const struct {
        const char* set;
        const char* message;
    } bad[] = {
        {"QuantLevels=abc", "quorvant: bad value 'abc' for QuantLevels (expected uint)\n"},
        {"QuantLevels=-3", "quorvant: bad value '-3' for QuantLevels (expected uint)\n"},
        {"DoGSigma=2.5x", "quorvant: bad value '2.5x' for DoGSigma (expected float)\n"},
        {"DoGShow=maybe", "quorvant: bad value 'maybe' for DoGShow (expected bool)\n"},
        {"NoSuchThing=1", "quorvant: unknown parameter 'NoSuchThing' (see --list)\n"},
        {"dogsigma=1", "quorvant: unknown parameter 'dogsigma' (see --list)\n"},
    };
    for (const auto& c : bad) {
        const CommandRun run = Run({"--set", c.set, PhotoPath("chelsea.png"), "-o", "bad.png"});
        EXPECT_EQ(run.exitCode, 2) << c.set;
        EXPECT_EQ(run.err, std::string(c.message) + "Try 'quorvant --help' for more information.\n") << c.set;
        EXPECT_FALSE(Exists("bad.png")) << c.set;
    }
}

TEST_F(QuorvantCommand, BadInputIsReportedAndTheRestGoOn)
{
    const CommandRun run =
        Run({"-d", "out/pictures", PhotoPath("chelsea.png"), "missing.png", PhotoPath("astronaut.png")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Exists("out/pictures/chelsea-quorvant.png"));
    EXPECT_TRUE(Exists("out/pictures/astronaut-quorvant.png"));
    EXPECT_FALSE(Exists("out/pictures/missing-quorvant.png"));
    EXPECT_NE(run.err.find("quorvant: missing.png: No such file or directory\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("[2/3] missing.png -> out/pictures/missing-quorvant.png: failed ("), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("quorvant: 2 of 3 pictures written, 1 failed\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "wrote out/pictures/chelsea-quorvant.png\nwrote out/pictures/astronaut-quorvant.png\n");
}

TEST_F(QuorvantCommand, UnreadableAndUnwritableFilesGetOneClearLine)
{
    std::ofstream(Path("empty.png")).close();
    std::ofstream(Path("notes.png")) << "not a picture at all";
    ASSERT_EQ(::mkdir(Path("folder.png").c_str(), 0755), 0);
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"empty.png", "-o", "x.png"}, "quorvant: empty.png: empty file, not a picture\n"},
        {{"notes.png", "-o", "x.png"},
         "quorvant: notes.png: is not a JPEG, PNG, WebP, TIFF, GIF, HEIC, AVIF, JPEG XL, BMP, TGA or PNM picture\n"},
        {{"folder.png", "-o", "x.png"}, "quorvant: folder.png: is a folder, not a picture\n"},
        {{PhotoPath("chelsea.png"), "-o", "no/such/folder/x.png"},
         "quorvant: no/such/folder/x.png: cannot write: no/such/folder: No such file or directory\n"},
        {{PhotoPath("chelsea.png"), "-o", "folder.png"}, "quorvant: folder.png: cannot write: it is a folder\n"},
    };
    for (const auto& c : cases) {
        const CommandRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.line;
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(Exists("x.png"));

    // Output formats are checked before any work, and an input is never overwritten.
    const CommandRun format = Run({PhotoPath("chelsea.png"), "-o", "x.xyz"});
    EXPECT_EQ(format.exitCode, 2);
    EXPECT_NE(format.err.find("x.xyz: unsupported output format"), std::string::npos);
    std::ofstream(Path("copy.png"), std::ios::binary) << QuorvantTest::ReadText(PhotoPath("chelsea.png"));
    const CommandRun same = Run({"copy.png", "-o", "./copy.png"});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_NE(same.err.find("is the input itself; refusing to overwrite it"), std::string::npos) << same.err;
    EXPECT_EQ(QuorvantTest::ReadText(Path("copy.png")), QuorvantTest::ReadText(PhotoPath("chelsea.png")));
}

TEST_F(QuorvantCommand, SavedLookGivesTheSamePictureInAFreshRun)
{
    const CommandRun first = Run({"--set", "BilatSigmaH=4.5", "--set", "QuantLevels=6", "--iterations", "2",
                                  "--save-look", "look.xml", PhotoPath("chelsea.png"), "-o", "first.png"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "wrote first.png\nsaved look look.xml\n");
    const std::string look = QuorvantTest::ReadText(Path("look.xml"));
    EXPECT_NE(look.find("<Parameter name=\"BilatSigmaH2\" type=\"float\" value=\"4.5\" />\r\n"), std::string::npos);
    EXPECT_NE(look.find("<Parameter name=\"QuantLevels\" type=\"uint\" value=\"6\" />\r\n"), std::string::npos);

    const CommandRun second = Run({"--look", "look.xml", PhotoPath("chelsea.png"), "-o", "second.png"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(QuorvantTest::ReadText(Path("first.png")), QuorvantTest::ReadText(Path("second.png")));
    // ... and differs from the default look.
    ASSERT_EQ(Run({PhotoPath("chelsea.png"), "-o", "plain.png"}).exitCode, 0);
    EXPECT_NE(QuorvantTest::ReadText(Path("first.png")), QuorvantTest::ReadText(Path("plain.png")));

    const CommandRun missing = Run({"--look", "nope.xml", PhotoPath("chelsea.png")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "quorvant: nope.xml: cannot read the look file: No such file or directory\n");
}

TEST_F(QuorvantCommand, StageImageInsteadOfTheFinalPicture)
{
    const CommandRun run = Run({"--stage", "DoGProcess:0", PhotoPath("chelsea.png"), "-o", "edges.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const LoadedPicture edges(Path("edges.png"));
    ASSERT_EQ(edges.result, Quorvant::fr_ok);
    EXPECT_EQ(edges.width, 451u);
    // The edge image is grey: all three channels equal, with dark lines on white.
    bool grey = true, dark = false, white = false;
    for (std::uint32_t y = 0; y < edges.height; ++y)
        for (std::uint32_t x = 0; x < edges.width; ++x) {
            const unsigned char* p = edges.pixels + y * edges.stride + x * 3;
            grey = grey && p[0] == p[1] && p[1] == p[2];
            dark = dark || p[0] < 128;
            white = white || p[0] == 255;
        }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(dark);
    EXPECT_TRUE(white);

    const CommandRun unknown = Run({"--stage", "SoftColorQuantizationProcess:1", PhotoPath("chelsea.png")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("no image 1 in stage 'SoftColorQuantizationProcess'"), std::string::npos) << unknown.err;
}

TEST_F(QuorvantCommand, ListNamesEveryParameterWithItsType)
{
    const CommandRun run = Run({"--list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header.rfind("NAME", 0), 0u);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find(' ')));
    const std::vector<std::string> expected = {
        "BilatIterate",   "BilatIterations", "BilatReset",       "BilatSigmaH",       "BilatSigmaV",
        "DoGBlackValue",  "DoGFixAt",        "DoGScaleSurround", "DoGShow",           "DoGSigma",
        "DoGSoftness",    "DoGUpdateInput",  "DoGWhiteValue",    "DoGZero",           "QuantActive",
        "QuantColorShow", "QuantLevels",     "QuantMin",         "QuantRange",        "QuantSobel",
        "Reload",         "SwapRedBlue",     "WarpSharpBlur",    "WarpSharpStrength", "WarpSharpUseOrlen"};
    EXPECT_EQ(names, expected);
    EXPECT_NE(run.out.find("QuantLevels        uint   8        2 .. 20"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Softens the edges.  Negative values will invert the edge image."), std::string::npos);
    // A look and --set values show in the listing.
    const CommandRun changed = Run({"--set", "QuantLevels=12", "--list"});
    EXPECT_NE(changed.out.find("QuantLevels        uint   12 "), std::string::npos) << changed.out;
}

TEST_F(QuorvantCommand, VerboseShowsTheEngineLinesAndTheDefaultHidesThem)
{
    const CommandRun quiet = Run({"-o", "a.png"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "wrote a.png\n");
    const CommandRun verbose = Run({"-v", "-o", "b.png"});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(verbose.out.rfind("DllMain called with reason: 1 (DLL_PROCESS_ATTACH)\n", 0), 0u);
    // The command decodes the picture and hands it over from memory, and writes the result itself.
    EXPECT_NE(verbose.out.find("LoadProcess::Execute: Picture from memory loaded successfully (24 bpp, 600 x 400)\n"),
              std::string::npos);
    EXPECT_NE(verbose.out.find("... Done re-validating. Hope you like the result\n\nwrote b.png\n"), std::string::npos);
    EXPECT_EQ(QuorvantTest::ReadText(Path("a.png")), QuorvantTest::ReadText(Path("b.png")));
}

TEST_F(QuorvantCommand, UsageErrorsHelpAndVersion)
{
    const CommandRun help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: quorvant [OPTIONS] [INPUT...]\n", 0), 0u);
    const CommandRun version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("quorvant ", 0), 0u);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--bogus"},
                                                                                      {"-o"},
                                                                                      {"--iterations", "two"},
                                                                                      {"--set", "NoEquals"},
                                                                                      {"-o", "a.png", "x.png", "y.png"},
                                                                                      {"-o", "a.png", "-d", "dir"}}) {
        const CommandRun run = Run(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_NE(run.err.find("Try 'quorvant --help' for more information.\n"), std::string::npos) << args[0];
    }
}

// The picture command, the studio and video share one option parser: the same
// fault in the syntax gives the same line in each (after its own prefix) and
// exit status 2, and "--" makes what follows a name even when it looks like an
// option.
TEST_F(QuorvantCommand, EverySubcommandReportsASyntaxFaultAlike)
{
    struct Subcommand {
        std::vector<std::string> words;
        std::string prefix;
        bool sharesLookOptions; // --iterations, --set, --resize, --scale-look
    };
    const Subcommand subcommands[] = {
        {{}, "quorvant: ", true}, {{"studio"}, "quorvant studio: ", false}, {{"video"}, "quorvant video: ", true}};
    struct Fault {
        std::vector<std::string> args;
        const char* message;
        bool lookOption;
    };
    const Fault faults[] = {
        {{"--bogus"}, "unknown option --bogus", false},
        {{"--bogus=1"}, "unknown option --bogus=1", false},
        {{"-x"}, "unknown option -x", false},
        {{"-v=1"}, "unknown option -v=1", false},
        {{"--help=x"}, "option --help takes no value", false},
        {{"--help="}, "option --help takes no value", false},
        {{"--verbose=1"}, "option --verbose takes no value", false},
        {{"--look"}, "option --look needs a value", false},
        {{"--look", "a.xml", "--look"}, "option --look needs a value", false},
        {{"--force=yes"}, "option --force takes no value", true},
        {{"--iterations"}, "option --iterations needs a value", true},
        {{"--iterations", "two"}, "--iterations needs a whole number, got 'two'", true},
        {{"--iterations=-1"}, "--iterations needs a whole number, got '-1'", true},
        {{"--set", "NoEquals"}, "--set needs NAME=VALUE, got 'NoEquals'", true},
        {{"--set==1"}, "--set needs NAME=VALUE, got '=1'", true},
        {{"--resize=0"}, "--resize long edge must be 1 to 65535 pixels, got '0'", true},
        {{"--scale-look=0"}, "--scale-look=EDGE needs the long edge in pixels the look was tuned at, got '0'", true},
    };
    for (const Subcommand& sub : subcommands) {
        for (const Fault& fault : faults) {
            if (fault.lookOption && !sub.sharesLookOptions)
                continue;
            std::vector<std::string> args = sub.words;
            args.insert(args.end(), fault.args.begin(), fault.args.end());
            SCOPED_TRACE(sub.prefix + fault.args[0]);
            const CommandRun run = Run(args);
            EXPECT_EQ(run.exitCode, 2) << run.err;
            const std::string tryLine =
                "Try 'quorvant " + (sub.words.empty() ? "" : sub.words[0] + " ") + "--help' for more information.\n";
            EXPECT_EQ(run.err, sub.prefix + fault.message + "\n" + tryLine);
            EXPECT_EQ(run.out, "");
        }
        // After "--" an option's spelling is a name: the command looks for a
        // file of that name instead of showing its help.
        std::vector<std::string> args = sub.words;
        args.insert(args.end(), {"--", "--help"});
        if (!sub.words.empty() && sub.words[0] == "video")
            args.push_back("out.mp4");
        SCOPED_TRACE(sub.prefix + "--");
        const CommandRun run = Run(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.err.rfind(sub.prefix + "--help: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(Exists("out.mp4"));
    }
}

TEST_F(QuorvantCommand, EachPictureOfABatchIsWhatARunOfItsOwnGives)
{
    const std::vector<std::string> look = {
        "--set", "QuantColorShow=false", "--set", "DoGUpdateInput=false", "--iterations", "1"};
    std::vector<std::string> batch = look;
    batch.insert(batch.end(), {"-d", "batch", PhotoPath("chelsea.png"), PhotoPath("coffee.png")});
    const CommandRun run = Run(batch);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> single = look;
    single.insert(single.end(), {"-o", "single.png", PhotoPath("coffee.png")});
    ASSERT_EQ(Run(single).exitCode, 0);

    // The second picture of the batch neither keeps the first one's size nor
    // its frozen edges.
    const LoadedPicture second(Path("batch/coffee-quorvant.png"));
    ASSERT_EQ(second.result, Quorvant::fr_ok);
    EXPECT_EQ(second.width, 600u);
    EXPECT_EQ(second.height, 400u);
    EXPECT_EQ(QuorvantTest::ReadText(Path("batch/coffee-quorvant.png")), QuorvantTest::ReadText(Path("single.png")));
}

// Outputs that are one file, or a file the run reads, are refused before
// anything is written: no picture of a batch is lost, no input overwritten.
TEST_F(QuorvantCommand, CollidingOutputsAreRefusedBeforeAnythingIsWritten)
{
    const std::string photo = QuorvantTest::ReadText(QuorvantTest::SourceDir() + "/samples/coffee.png");
    ASSERT_EQ(::mkdir(Path("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("b").c_str(), 0755), 0);
    for (const char* name : {"a/x.png", "b/x.png", "a.png", "a-quorvant.png", "h.png"})
        std::ofstream(Path(name), std::ios::binary) << photo;
    ASSERT_EQ(::symlink("a", Path("link").c_str()), 0);
    ASSERT_EQ(::link(Path("a.png").c_str(), Path("h-quorvant.png").c_str()), 0); // another name of a.png
    const std::string look =
        "<ParameterList>\r\n<Parameter name=\"QuantLevels\" type=\"uint\" value=\"8\" />\r\n</ParameterList>\r\n";
    std::ofstream(Path("look.png"), std::ios::binary) << look;

    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-d", "out", "a/x.png", "b/x.png"}, "out/x-quorvant.png would be written for both a/x.png and b/x.png"},
        {{"a.png", "a-quorvant.png"},
         "a-quorvant.png would be written for a.png, overwriting the input a-quorvant.png"},
        {{"a/x.png", "link/x.png", "-d", "./new/../new/"},
         "./new/../new/x-quorvant.png would be written for both a/x.png and link/x.png"},
        {{"-d", "link", "b/x.png", "a/x-quorvant.png"},
         "link/x-quorvant.png would be written for b/x.png, overwriting the input a/x-quorvant.png"},
        {{"h.png", "a.png"}, "h-quorvant.png would be written for h.png, overwriting the input a.png"},
        {{"--save-look", "a-quorvant.png", "a.png"}, "a-quorvant.png would be written for a.png and as the look"},
        {{"--save-look", "a.png", "-d", "out", "b/x.png", "a.png"},
         "a.png would be written as the look, overwriting the input a.png"},
        {{"--look", "look.png", "-o", "look.png", "a.png"},
         "look.png would be written for a.png, overwriting the look file look.png"},
    };
    for (const auto& c : cases) {
        const CommandRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.err, "quorvant: " + c.message + "\nTry 'quorvant --help' for more information.\n");
        EXPECT_EQ(run.out, "");
    }
    // Nothing was written or created, and every file is as it was.
    EXPECT_FALSE(Exists("out"));
    EXPECT_FALSE(Exists("new"));
    EXPECT_FALSE(Exists("a/x-quorvant.png"));
    EXPECT_FALSE(Exists("a-quorvant-quorvant.png"));
    for (const char* name : {"a/x.png", "b/x.png", "a.png", "a-quorvant.png", "h.png"})
        EXPECT_TRUE(QuorvantTest::ReadText(Path(name)) == photo) << name << " was changed";
    EXPECT_EQ(QuorvantTest::ReadText(Path("look.png")), look);

    // Every clash is named; a look may be saved over the look that was read.
    const CommandRun both = Run({"a/x.png", "b/x.png", "link/x.png", "a.png", "a-quorvant.png"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.err, "quorvant: x-quorvant.png would be written for a/x.png, b/x.png and link/x.png\n"
                        "quorvant: a-quorvant.png would be written for a.png, overwriting the input a-quorvant.png\n"
                        "Try 'quorvant --help' for more information.\n");
    std::ofstream(Path("look.xml"), std::ios::binary) << look;
    const CommandRun update = Run({"--look", "look.xml", "--save-look", "look.xml", "-d", "out", "a/x.png", "a.png"});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    EXPECT_TRUE(Exists("out/x-quorvant.png"));
    EXPECT_TRUE(Exists("out/a-quorvant.png"));
}

// A saved look reproduces its picture byte for byte in a new run, the default
// look included, and a value set to what it is changes nothing.
TEST_F(QuorvantCommand, SavedLookReproducesThePictureExactly)
{
    const std::string coffee = QuorvantTest::SourceDir() + "/samples/coffee.png";
    const std::vector<std::vector<std::string>> looks = {
        {}, {"--iterations", "2", "--set", "BilatSigmaV=6"}, {"--set", "BilatSigmaV=4", "--set", "BilatSigmaH=3"}};
    std::vector<std::string> pictures;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const std::string n = std::to_string(i);
        std::vector<std::string> save = {"--save-look", "L" + n + ".xml", "-o", "A" + n + ".png", coffee};
        save.insert(save.begin(), looks[i].begin(), looks[i].end());
        const CommandRun first = Run(save);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const CommandRun again = Run({"--look", "L" + n + ".xml", "-o", "B" + n + ".png", coffee});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        pictures.push_back(QuorvantTest::ReadText(Path("A" + n + ".png")));
        EXPECT_EQ(QuorvantTest::ReadText(Path("B" + n + ".png")), pictures.back()) << "look " << i;
    }
    EXPECT_NE(pictures[1], pictures[0]);
    EXPECT_EQ(pictures[2], pictures[0]) << "the default values, set explicitly";
}
