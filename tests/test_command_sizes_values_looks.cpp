// The quorvant command's sizes (--resize, --scale-look), value checks, error
// lines, shipped looks and conventions (help, man page, completion), run as a
// user runs it, in a scratch folder, on the bundled photo.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "ProcessRunner.h"
#include "TestSupport.h"
#include "io/ImageFile.h"

using QuorvantTest::CommandRun;
using QuorvantTest::ReadText;
using QuorvantTest::RunCommand;

using QuorvantTest::LoadedPicture;

namespace {

const std::string kTry = "Try 'quorvant --help' for more information.\n";

// The values of a saved look, by name, as written.
std::map<std::string, std::string> LookValues(const std::string& text)
{
    std::map<std::string, std::string> values;
    const std::regex line("<Parameter name=\"([^\"]+)\" type=\"[a-z]+\" value=\"([^\"]*)\" />");
    for (std::sregex_iterator i(text.begin(), text.end(), line), end; i != end; ++i)
        values[(*i)[1]] = (*i)[2];
    return values;
}

// The value column of a --list line.
std::string ListedValue(const std::string& listing, const std::string& name)
{
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string first, type, value;
        fields >> first >> type >> value;
        if (first == name)
            return value;
    }
    return "";
}

class CommandSizesValuesLooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = scratch_.Path();
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
        photo_ = QuorvantTest::SourceDir() + "/samples/coffee.png";
    }
    CommandRun Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), QUORVANT_COMMAND);
        return RunCommand(args, dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    bool Exists(const std::string& name) const { return QuorvantTest::FileExists(Path(name)); }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    QuorvantTest::ScratchDir scratch_;

    std::string dir_;
    std::string photo_;
};

} // namespace

TEST_F(CommandSizesValuesLooks, ResizeSetsTheLongEdgeOrAPercentage)
{
    // A portrait picture of 40 x 90, written by the engine's own writer.
    QuorvantTest::StartDevIL();
    std::vector<unsigned char> portrait(40 * 90 * 3);
    for (std::size_t i = 0; i < portrait.size(); ++i)
        portrait[i] = static_cast<unsigned char>((i * 7) % 256);
    ASSERT_EQ(Quorvant::SaveImageFile(Path("tall.png").c_str(), 40, 90, 120, 3, portrait.data()), Quorvant::fr_ok);

    const struct {
        std::string input, resize;
        std::uint32_t width, height;
    } cases[] = {
        {photo_, "300", 300, 200}, {photo_, "50%", 300, 200},  {photo_, "150%", 900, 600}, {photo_, "1000", 1000, 667},
        {photo_, "7", 7, 5},       {"tall.png", "45", 20, 45}, {"tall.png", "10%", 4, 9},  {"tall.png", "12.5%", 5, 11},
    };
    for (const auto& c : cases) {
        const CommandRun run = Run({"--resize", c.resize, c.input, "-o", "r.png"});
        ASSERT_EQ(run.exitCode, 0) << c.resize << ": " << run.err;
        const LoadedPicture picture(Path("r.png"));
        ASSERT_EQ(picture.result, Quorvant::fr_ok) << c.resize;
        EXPECT_EQ(picture.width, c.width) << c.input << " --resize " << c.resize;
        EXPECT_EQ(picture.height, c.height) << c.input << " --resize " << c.resize;
    }

    // 100% hands the engine the file's own pixels: the same picture as no
    // resize at all, through the memory path.
    ASSERT_EQ(Run({photo_, "-o", "plain.png"}).exitCode, 0);
    ASSERT_EQ(Run({"--resize", "100%", photo_, "-o", "same.png"}).exitCode, 0);
    ASSERT_EQ(Run({"--resize", "600", "--stage", "DoGProcess:0", photo_, "-o", "same-edges.png"}).exitCode, 0);
    ASSERT_EQ(Run({"--stage", "DoGProcess:0", photo_, "-o", "plain-edges.png"}).exitCode, 0);
    EXPECT_EQ(ReadText(Path("same.png")), ReadText(Path("plain.png")));
    EXPECT_EQ(ReadText(Path("same-edges.png")), ReadText(Path("plain-edges.png")));

    for (const char* bad : {"0", "0%", "abc", "-5", "1001%", "70000", "12.5", "", "50 %", "%"}) {
        const CommandRun run = Run({"--resize", bad, photo_, "-o", "bad.png"});
        EXPECT_EQ(run.exitCode, 2) << "'" << bad << "'";
        EXPECT_EQ(run.err.rfind("quorvant: --resize ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("'" + std::string(bad) + "'\n" + kTry), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists("bad.png"));

    // A file that is no picture is refused with the reason of the engine's reader.
    Write("notes.png", "not a picture at all");
    const CommandRun notes = Run({"--resize", "50%", "notes.png", "-o", "n.png"});
    EXPECT_EQ(notes.exitCode, 1);
    EXPECT_EQ(
        notes.err,
        "quorvant: notes.png: is not a JPEG, PNG, WebP, TIFF, GIF, HEIC, AVIF, JPEG XL, BMP, TGA or PNM picture\n");
}

TEST_F(CommandSizesValuesLooks, ScaleLookScalesTheSizesInPixelsOnly)
{
    // The sample's long edge is 600: against the default 1000 the factor is 0.6.
    const CommandRun run = Run({"--scale-look", "--iterations", "1", "--save-look", "s.xml", photo_, "-o", "s.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto values = LookValues(ReadText(Path("s.xml")));
    const std::map<std::string, double> expected = {
        {"BilatSigmaH", 1.8},
        {"BilatSigmaH1", 1.8},
        {"DoGSigma", 1.2},
        {"WarpSharpBlur", 0.024},
        {"WarpSharpStrength", 0.00036},
        {"QuantSobel", 4 / 0.6},
        {"BilatSigmaV", 4},
        {"BilatSigmaV1", 4},
        {"QuantLevels", 8},
        {"DoGSoftness", 0.6},
        {"QuantMin", 3},
        {"DoGScaleSurround", 0.98125},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_TRUE(values.count(name)) << name;
        EXPECT_NEAR(std::stod(values[name]), value, value * 1e-5) << name;
    }
    // The saved look is the look that was used: it gives the same picture.
    ASSERT_EQ(Run({"--look", "s.xml", photo_, "-o", "again.png"}).exitCode, 0);
    EXPECT_EQ(ReadText(Path("again.png")), ReadText(Path("s.png")));

    // Tuned at the picture's own size, the look is unchanged.
    ASSERT_EQ(Run({photo_, "-o", "plain.png"}).exitCode, 0);
    ASSERT_EQ(Run({"--scale-look=600", photo_, "-o", "at600.png"}).exitCode, 0);
    EXPECT_EQ(ReadText(Path("at600.png")), ReadText(Path("plain.png")));
    EXPECT_NE(ReadText(Path("s.png")), ReadText(Path("plain.png")));

    // --list shows the values the first input (or the sample) gets, after --resize.
    const struct {
        std::vector<std::string> args;
        std::string sigmaH, dogSigma;
    } listings[] = {
        {{"--scale-look=300", "--list"}, "6", "4"},
        {{"--scale-look=600", "--resize", "1200", "--list", photo_}, "6", "4"},
        {{"--scale-look", "--resize", "50%", "--list", photo_}, "0.9", "0.6"},
        {{"--list"}, "3", "2"},
    };
    for (const auto& l : listings) {
        const CommandRun list = Run(l.args);
        ASSERT_EQ(list.exitCode, 0) << list.err;
        EXPECT_EQ(ListedValue(list.out, "BilatSigmaH"), l.sigmaH) << l.args[0];
        EXPECT_EQ(ListedValue(list.out, "DoGSigma"), l.dogSigma) << l.args[0];
        EXPECT_EQ(ListedValue(list.out, "BilatSigmaV"), "4") << l.args[0];
    }

    // The recorded history of a look file is scaled with its sigma.
    ASSERT_EQ(
        Run({"--set", "BilatSigmaH=2", "--iterations", "2", "--save-look", "h.xml", photo_, "-o", "h.png"}).exitCode,
        0);
    ASSERT_EQ(Run({"--look", "h.xml", "--scale-look=300", "--save-look", "h2.xml", photo_, "-o", "h2.png"}).exitCode,
              0);
    values = LookValues(ReadText(Path("h2.xml")));
    EXPECT_EQ(values["BilatSigmaH"], "4");
    EXPECT_EQ(values["BilatSigmaH1"], "4");
    EXPECT_EQ(values["BilatSigmaH2"], "4");
    EXPECT_EQ(values["BilatIterations"], "2");
    // The picture is the one the look tuned at the scaled values gives: every
    // iteration's result, not only the last, is computed with the scaled sigma.
    ASSERT_EQ(Run({"--set", "BilatSigmaH=4", "--set", "DoGSigma=4", "--set", "WarpSharpBlur=0.08", "--set",
                   "WarpSharpStrength=0.004", "--set", "QuantSobel=2", "--iterations", "2", photo_, "-o", "h4.png"})
                  .exitCode,
              0);
    EXPECT_EQ(ReadText(Path("h2.png")), ReadText(Path("h4.png")));

    const CommandRun bad = Run({"--scale-look=0", photo_});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err,
              "quorvant: --scale-look=EDGE needs the long edge in pixels the look was tuned at, got '0'\n" + kTry);
}

TEST_F(CommandSizesValuesLooks, ValuesOutsideTheirRangeAreRefusedUnlessForced)
{
    const struct {
        const char* set;
        const char* message;
    } outside[] = {
        {"QuantLevels=0", "QuantLevels=0 is outside the range of QuantLevels, 2 .. 20"},
        {"QuantLevels=21", "QuantLevels=21 is outside the range of QuantLevels, 2 .. 20"},
        {"BilatSigmaH=1e30", "BilatSigmaH=1e30 is outside the range of BilatSigmaH, 0 .. 10"},
        {"DoGZero=-1.5", "DoGZero=-1.5 is outside the range of DoGZero, -1 .. 1.05"},
        {"WarpSharpStrength=-0.01", "WarpSharpStrength=-0.01 is outside the range of WarpSharpStrength, 0 .. 0.05"},
        {"DoGScaleSurround=0.5", "DoGScaleSurround=0.5 is outside the range of DoGScaleSurround, 0.88125 .. 1.08125"},
    };
    for (const auto& c : outside) {
        const CommandRun run = Run({"--set", c.set, photo_, "-o", "out.png"});
        EXPECT_EQ(run.exitCode, 2) << c.set;
        EXPECT_EQ(run.err, "quorvant: " + std::string(c.message) + " (--force uses it anyway)\n" + kTry);
        EXPECT_FALSE(Exists("out.png")) << c.set;
    }
    // The bounds themselves are inside (floats compared as the engine keeps them).
    for (const char* edge : {"QuantLevels=2", "QuantLevels=20", "DoGZero=1.05", "DoGZero=-1", "BilatSigmaH=10"}) {
        const CommandRun run = Run({"--set", edge, photo_, "-o", "edge.png"});
        EXPECT_EQ(run.exitCode, 0) << edge << ": " << run.err;
    }

    // --force lets a value through: QuantLevels=0 gives the black picture it makes.
    const CommandRun forced = Run({"--force", "--set", "QuantLevels=0", photo_, "-o", "black.png"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    const LoadedPicture black(Path("black.png"));
    ASSERT_EQ(black.result, Quorvant::fr_ok);
    unsigned brightest = 0;
    for (std::uint32_t y = 0; y < black.height; ++y)
        for (std::uint32_t x = 0; x < 3 * black.width; ++x)
            brightest = std::max<unsigned>(brightest, black.pixels[y * black.stride + x]);
    EXPECT_LT(brightest, 16u);

    // A look file's values outside their ranges, history included, are used with a warning.
    Write("wild.xml", "<ParameterList>\r\n"
                      "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"30\" />\r\n"
                      "<Parameter name=\"DoGSigma\" type=\"float\" value=\"2.5\" />\r\n"
                      "<Parameter name=\"BilatSigmaH1\" type=\"float\" value=\"50\" />\r\n"
                      "</ParameterList>\r\n");
    const CommandRun warned = Run({"--look", "wild.xml", photo_, "-o", "wild.png"});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
    EXPECT_EQ(warned.err,
              "quorvant: wild.xml: warning: BilatSigmaH1 = 50 is outside its range 0 .. 10; used as it is\n"
              "quorvant: wild.xml: warning: QuantLevels = 30 is outside its range 2 .. 20; used as it is\n");
    EXPECT_TRUE(Exists("wild.png"));
    const CommandRun quiet = Run({"--force", "--look", "wild.xml", photo_, "-o", "wild2.png"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(ReadText(Path("wild.png")), ReadText(Path("wild2.png")));

    // A look the command saved itself, with and without iterations, is in range:
    // its iteration counter keeps its unsigned range whatever type it is saved as.
    for (const char* iterations : {"0", "2"}) {
        const std::string look = std::string("saved") + iterations + ".xml";
        ASSERT_EQ(Run({"--iterations", iterations, "--save-look", look, photo_, "-o", "s.png"}).exitCode, 0);
        const CommandRun again = Run({"--look", look, photo_, "-o", "again.png"});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.err, "") << "--iterations " << iterations;
    }
}

TEST_F(CommandSizesValuesLooks, ErrorsNameTheFileTheyAreAboutInOneLine)
{
    ASSERT_EQ(::mkdir(Path("folder.png").c_str(), 0755), 0);
    const struct {
        std::vector<std::string> args;
        std::string prefix;
        int exitCode;
    } cases[] = {
        {{photo_, "-o", "/proc/x.png"}, "quorvant: /proc/x.png: cannot write: ", 1},
        {{photo_, "-o", "no/such/x.png"},
         "quorvant: no/such/x.png: cannot write: no/such: No such file or directory",
         1},
        {{photo_, "-o", "folder.png"}, "quorvant: folder.png: cannot write: it is a folder", 1},
        {{"--stage", "DoGProcess:0", photo_, "-o", "/proc/e.png"}, "quorvant: /proc/e.png: cannot write: ", 1},
        {{photo_, "-o", "x.pnm"}, "quorvant: x.pnm: unsupported output format", 2},
        {{"--stage", "Edges", photo_, "-o", "e.png"},
         "quorvant: --stage: unknown stage 'Edges' (stages: LoadProcess, BilateralProcess, DoGCSProcess, DoGProcess, "
         "SoftColorQuantizationProcess, WarpSharpProcess, CopyOutProcess)",
         2},
        {{"--stage", "dogprocess:0", photo_, "-o", "e.png"}, "quorvant: --stage: unknown stage 'dogprocess'", 2},
    };
    for (const auto& c : cases) {
        const CommandRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.prefix;
        EXPECT_EQ(run.err.rfind(c.prefix, 0), 0u) << run.err;
        // One line, plus the pointer to --help for a usage error; the input is not blamed.
        const std::string lines = c.exitCode == 2 ? run.err.substr(0, run.err.size() - kTry.size()) : run.err;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.find("coffee.png"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("DevIL"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(Exists("e.png"));
}

TEST_F(CommandSizesValuesLooks, ShippedLooksAreChosenByName)
{
    const CommandRun list = Run({"--list-looks"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> names;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"comic", "edges", "watercolour"}));

    const std::string looks = QuorvantTest::SourceDir() + "/looks/";
    ASSERT_EQ(Run({photo_, "-o", "plain.png"}).exitCode, 0);
    std::set<std::string> pictures = {ReadText(Path("plain.png"))};
    for (const std::string name : {"comic", "edges", "watercolour"}) {
        const CommandRun byName = Run({"--look", name, photo_, "-o", name + ".png"});
        ASSERT_EQ(byName.exitCode, 0) << name << ": " << byName.err;
        EXPECT_EQ(byName.err, "") << name; // shipped looks keep to the ranges
        ASSERT_EQ(Run({"--look", looks + name + ".xml", photo_, "-o", name + "-file.png"}).exitCode, 0);
        EXPECT_EQ(ReadText(Path(name + ".png")), ReadText(Path(name + "-file.png"))) << name;
        pictures.insert(ReadText(Path(name + ".png")));
    }
    EXPECT_EQ(pictures.size(), 4u) << "every look gives a picture of its own";

    const CommandRun unknown = Run({"--look", "noir", photo_});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "quorvant: --look: no look named 'noir' (shipped looks: comic, edges, watercolour); give a "
                           "look file as a path or with .xml\n" +
                               kTry);
    // A file of that name in the current folder still counts when no look has it.
    ASSERT_EQ(Run({"--set", "QuantLevels=4", "--save-look", "noir", photo_, "-o", "n.png"}).exitCode, 0);
    const CommandRun file = Run({"--look", "noir", photo_, "-o", "noir.png"});
    EXPECT_EQ(file.exitCode, 0) << file.err;
    EXPECT_EQ(ReadText(Path("noir.png")), ReadText(Path("n.png")));
}

TEST_F(CommandSizesValuesLooks, HelpParametersExplainsEveryParameter)
{
    const CommandRun list = Run({"--list"});
    const CommandRun help = Run({"--help-parameters"});
    ASSERT_EQ(help.exitCode, 0);
    std::set<std::string> listed, explained;
    std::istringstream a(list.out), b(help.out);
    std::string line;
    std::getline(a, line);
    while (std::getline(a, line))
        listed.insert(line.substr(0, line.find(' ')));
    while (std::getline(b, line))
        if (line.rfind("  ", 0) == 0)
            explained.insert(line.substr(2, line.find(' ', 2) - 2));
    EXPECT_EQ(explained, listed);
    // Where the engine's own text misleads, the help says what the switch does.
    EXPECT_NE(help.out.find("  DoGShow             draw the edge lines: false removes them and keeps the colours\n"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("  BilatSigmaH *       size of the smoothing in pixels"), std::string::npos);
    EXPECT_NE(list.out.find("If active, have color in final image, else only have edges."), std::string::npos);
}

TEST_F(CommandSizesValuesLooks, ManPageRenders)
{
    if (::access("/usr/bin/man", X_OK) != 0)
        GTEST_SKIP() << "man is not installed (make deps installs man-db)";
    const std::string page = QuorvantTest::SourceDir() + "/docs/quorvant.1";
    const CommandRun man = RunCommand({"/usr/bin/env", "MANWIDTH=100", "/usr/bin/man", "--warnings", "-l", page});
    EXPECT_EQ(man.exitCode, 0) << man.err;
    EXPECT_EQ(man.err, "");
    for (const char* text : {"QUORVANT(1)", "--scale-look[=EDGE]", "--resize N|P%", "--force", "EXIT STATUS",
                             "--list-stages", "quorvant video", "quorvant studio", "quorvant help"})
        EXPECT_NE(man.out.find(text), std::string::npos) << text;
}

// --list-formats is what the writer does: every extension listed writes a
// file of that format, and --depth 16 is taken exactly by the formats listed
// as keeping 16 bits.
TEST_F(CommandSizesValuesLooks, ListedFormatsAreTheOnesWritten)
{
    const CommandRun list = Run({"--list-formats"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::istringstream lines(list.out);
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        ASSERT_EQ(fields.size(), 4u) << line;
        names.insert(fields[0]);
        std::istringstream extensions(fields[1]);
        for (std::string extension; std::getline(extensions, extension, ',');) {
            const std::string out = "small." + extension;
            const CommandRun run = Run({"--resize", "48", photo_, "-o", out});
            EXPECT_EQ(run.exitCode, 0) << out << ": " << run.err;
            EXPECT_TRUE(Exists(out)) << out;
        }
        const bool wide = fields[3].find("16-bit") != std::string::npos;
        const CommandRun deep = Run({"--resize", "48", "--depth", "16", "--format", fields[0], photo_, "-o", "-"});
        EXPECT_EQ(deep.exitCode, wide ? 0 : 2) << fields[0] << ": " << deep.err;
    }
    for (const char* expected : {"png", "jpg", "tif", "webp", "bmp", "pgm"})
        EXPECT_EQ(names.count(expected), 1u) << expected;
    EXPECT_EQ(Run({"--format", "nosuch", photo_, "-o", "-"}).exitCode, 2);
}

// The help's --format entry and the refusals of an unknown format name the
// formats --list-formats lists, every one of them, in its order.
TEST_F(CommandSizesValuesLooks, FormatHelpAndRefusalsNameTheListedFormats)
{
    const CommandRun list = Run({"--list-formats"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> names;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find('\t')));
    ASSERT_GE(names.size(), 12u);
    auto listed = [&](const std::string& before) {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i)
            text += (i == 0 ? "" : i + 1 < names.size() ? ", " : " or ") + before + names[i];
        return text;
    };
    const std::string tryHelp = "Try 'quorvant --help' for more information.\n";

    const CommandRun unknown = Run({"--format", "nosuch", photo_, "-o", "-"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "quorvant: --format: unknown format 'nosuch' (use " + listed("") + ")\n" + tryHelp);
    const CommandRun unsupported = Run({photo_, "-o", "x.nosuch"});
    EXPECT_EQ(unsupported.exitCode, 2);
    EXPECT_EQ(unsupported.err, "quorvant: x.nosuch: unsupported output format (use " + listed(".") + ")\n" + tryHelp);

    // The entry is filled to 80 columns; its words are the list.
    const CommandRun help = Run({"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::size_t start = help.out.find("      --format FORMAT   write ");
    const std::size_t end = help.out.find("(for -d", start);
    ASSERT_NE(start, std::string::npos) << help.out;
    ASSERT_NE(end, std::string::npos) << help.out;
    std::string entry;
    std::istringstream words(help.out.substr(start, end - start));
    for (std::string word; words >> word;)
        entry += (entry.empty() ? "" : " ") + word;
    EXPECT_EQ(entry, "--format FORMAT write " + listed(""));
    std::istringstream entryLines(help.out.substr(start, end - start));
    for (std::string line; std::getline(entryLines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(CommandSizesValuesLooks, CompletionLoadsInBash)
{
    const std::string script = QuorvantTest::SourceDir() + "/tools/completion/quorvant.bash";
    auto complete = [&](const std::string& words, int index) {
        const std::string code = "source '" + script + "' && complete -p quorvant >/dev/null && COMP_WORDS=(" + words +
                                 ") && COMP_CWORD=" + std::to_string(index) +
                                 " && _quorvant && printf '%s\\n' \"${COMPREPLY[@]}\"";
        return RunCommand({"/bin/bash", "--norc", "-c", code}, dir_);
    };
    const std::string command = QUORVANT_COMMAND;
    const struct {
        std::string words;
        int index;
        std::string replies;
    } cases[] = {
        {command + " --set DoGSi", 2, "DoGSigma=\n"},
        {command + " --set QuantL", 2, "QuantLevels=\n"},
        {command + " --stage DoG", 2, "DoGCSProcess\nDoGCSProcess:0\nDoGCSProcess:1\nDoGProcess\nDoGProcess:0\n"},
        {"quorvant vi", 1, "video\n"},
        {command + " --look wat", 2, "watercolour\n"},
        {"quorvant --sca", 1, "--scale-look\n--scale-look=\n"},
        {"quorvant --res", 1, "--resize\n"},
        {command + " --format j", 2, "jpg\njxl\n"},
        {command + " --format p", 2, "png\nppm\npgm\n"},
    };
    for (const auto& c : cases) {
        const CommandRun run = complete(c.words, c.index);
        EXPECT_EQ(run.exitCode, 0) << c.words << ": " << run.err;
        EXPECT_EQ(run.out, c.replies) << c.words;
    }
}

TEST_F(CommandSizesValuesLooks, FilesThatAreNotLooksAreRefusedAndUnknownNamesNamed)
{
    const char* const refusal =
        ": not a look file: it holds no <Parameter name=\"...\" type=\"...\" value=\"...\" /> line\n";
    const struct {
        const char* file;
        std::string text;
    } notLooks[] = {
        {"readme.xml", "# Quorvant\n\nAn image-abstraction engine.\n"},
        {"garbage.xml", "garbage"},
        {"empty.xml", ""},
        {"frame.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><ParameterList version=\"1.0\">\r\n"
                      "</ParameterList>\r\n"},
        // Without the space before "/>" the reader takes no line of it.
        {"unspaced.xml", "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"12\"/>\r\n"},
    };
    for (const auto& c : notLooks) {
        Write(c.file, c.text);
        const CommandRun run = Run({"--look", c.file, photo_, "-o", "out.png"});
        EXPECT_EQ(run.exitCode, 1) << c.file;
        EXPECT_EQ(run.err, "quorvant: " + std::string(c.file) + refusal);
        EXPECT_FALSE(Exists("out.png")) << c.file;
    }

    // Names that are neither parameters nor stored values are named once
    // each; the rest of the look applies as it would without them.
    Write("plain.xml", "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"5\" />\r\n"
                       "<Parameter name=\"BilatSigmaH1\" type=\"float\" value=\"3\" />\r\n");
    Write("odd.xml", "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"5\" />\r\n"
                     "<Parameter name=\"Quantlevels\" type=\"uint\" value=\"7\" />\r\n"
                     "<Parameter name=\"BilatSigmaH1\" type=\"float\" value=\"3\" />\r\n"
                     "<Parameter name=\"Colour\" type=\"float\" value=\"1\" />\r\n"
                     "<Parameter name=\"Colour\" type=\"float\" value=\"2\" />\r\n");
    const CommandRun plain = Run({"--look", "plain.xml", photo_, "-o", "plain.png"});
    const CommandRun odd = Run({"--look", "odd.xml", photo_, "-o", "odd.png"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(odd.exitCode, 0) << odd.err;
    EXPECT_EQ(odd.err, "quorvant: odd.xml: warning: 'Quantlevels' is neither a parameter nor a stored history value; "
                       "it changes nothing\n"
                       "quorvant: odd.xml: warning: 'Colour' is neither a parameter nor a stored history value; it "
                       "changes nothing\n");
    EXPECT_EQ(ReadText(Path("plain.png")), ReadText(Path("odd.png")));
}

TEST_F(CommandSizesValuesLooks, LookLinesAreReadInTheParametersOwnTypeAndStrictly)
{
    // A uint line for a float parameter gives the float, and is saved back as one.
    Write("float.xml", "<Parameter name=\"DoGSigma\" type=\"float\" value=\"3\" />\r\n");
    Write("uint.xml", "<Parameter name=\"DoGSigma\" type=\"uint\" value=\"3\" />\r\n");
    const CommandRun asFloat = Run({"--look", "float.xml", photo_, "-o", "float.png"});
    const CommandRun asUint = Run({"--look", "uint.xml", "--save-look", "saved.xml", photo_, "-o", "uint.png"});
    ASSERT_EQ(asFloat.exitCode, 0) << asFloat.err;
    ASSERT_EQ(asUint.exitCode, 0) << asUint.err;
    EXPECT_EQ(asUint.err, "");
    EXPECT_EQ(ReadText(Path("float.png")), ReadText(Path("uint.png")));
    EXPECT_NE(ReadText(Path("saved.xml")).find("<Parameter name=\"DoGSigma\" type=\"float\" value=\"3\" />\r\n"),
              std::string::npos);

    // Values that are not of their type, or that the parameter cannot hold
    // exactly, are skipped, each named; the picture is the default one.
    Write("bad.xml", "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"0x10\" />\r\n"
                     "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"&e;\" />\r\n"
                     "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"-1\" />\r\n"
                     "<Parameter name=\"QuantLevels\" type=\"float\" value=\"7.5\" />\r\n");
    const CommandRun bad = Run({"--look", "bad.xml", photo_, "-o", "bad.png"});
    const CommandRun none = Run({photo_, "-o", "default.png"});
    ASSERT_EQ(bad.exitCode, 0) << bad.err;
    EXPECT_EQ(bad.err, "quorvant: bad.xml: warning: QuantLevels: '0x10' is not a uint value; the line is skipped\n"
                       "quorvant: bad.xml: warning: QuantLevels: '&e;' is not a uint value; the line is skipped\n"
                       "quorvant: bad.xml: warning: QuantLevels: '-1' is not a uint value; the line is skipped\n"
                       "quorvant: bad.xml: warning: QuantLevels: the float '7.5' is not exactly a uint; the line is "
                       "skipped\n");
    EXPECT_EQ(ReadText(Path("bad.png")), ReadText(Path("default.png")));

    // A file over the engine's cap is refused, not read as an empty look.
    std::string big = "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"5\" />\r\n";
    big += std::string((std::size_t{5} << 20) - big.size(), ' ');
    Write("big.xml", big);
    const CommandRun large = Run({"--look", "big.xml", photo_, "-o", "big.png"});
    EXPECT_EQ(large.exitCode, 1);
    EXPECT_EQ(large.err, "quorvant: big.xml: not a look file: larger than 4194304 bytes\n");
    EXPECT_FALSE(Exists("big.png"));
}
