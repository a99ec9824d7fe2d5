// Parameter files: the exact bytes written, what the reader accepts and
// skips, and that a failed save never destroys an existing file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "ScratchDir.h"
#include "TestSupport.h"
#include "parameters/Param.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterFile.h"
#include "parameters/ParameterRegistry.h"

using namespace Quorvant;
using QuorvantTest::CaptureOutput;

namespace {

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A scratch folder and a small registry of its own for each test.
class ParameterFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = scratch_.Path();
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
        CaptureOutput quiet;
        ASSERT_EQ(ParameterCount(), 0u) << "each test starts with an empty registry";
        sigma_ = Declare(nullptr, ParameterDeclaration<float>{"BilatSigmaH", 3.0f, "sigma", 0.0f, 10.0f}).get();
        levels_ = Declare(nullptr, ParameterDeclaration<std::uint32_t>{"QuantLevels", 8u, "levels", 2u, 20u}).get();
        flag_ = Declare(nullptr, ParameterDeclaration<bool>{"QuantActive", true, "flag"}).get();
    }
    void TearDown() override
    {
        CaptureOutput quiet;
        while (ParameterCount() > 0)
            RemoveParameter(ParameterAt(0)->name.c_str());
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    QuorvantTest::ScratchDir scratch_;

    std::string dir_;
    Parameter* sigma_ = nullptr;
    Parameter* levels_ = nullptr;
    Parameter* flag_ = nullptr;
};

} // namespace

TEST_F(ParameterFileTest, WritesTheExactLayoutWithCrLf)
{
    CaptureOutput out;
    const std::string path = Path("look.xml");
    ASSERT_TRUE(SaveParameters(path.c_str()));
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(QuorvantTest::ReadText(path),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><ParameterList version=\"1.0\">\r\n"
              "<Parameter name=\"BilatSigmaH\" type=\"float\" value=\"3\" />\r\n"
              "<Parameter name=\"QuantActive\" type=\"bool\" value=\"TRUE\" />\r\n"
              "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"8\" />\r\n"
              "</ParameterList>\r\n");
}

TEST_F(ParameterFileTest, HistoryPairsAreWrittenInByteOrder)
{
    CaptureOutput out;
    for (unsigned k : {1u, 2u, 10u}) {
        const std::string name = "BilatSigmaH" + std::to_string(k);
        Declare(nullptr, ParameterDeclaration<float>{name.c_str(), static_cast<float>(k), "Stored Parameter value",
                                                     -1.0f, 1.0f});
    }
    const std::string path = Path("history.xml");
    ASSERT_TRUE(SaveParameters(path.c_str()));
    const std::string text = QuorvantTest::ReadText(path);
    const auto p1 = text.find("\"BilatSigmaH1\""), p10 = text.find("\"BilatSigmaH10\""),
               p2 = text.find("\"BilatSigmaH2\"");
    ASSERT_NE(p2, std::string::npos);
    EXPECT_LT(p1, p10);
    EXPECT_LT(p10, p2);
}

TEST_F(ParameterFileTest, SavedFileReadsBackToTheSameValuesAndTypes)
{
    CaptureOutput out;
    const std::string path = Path("same.xml");
    levels_->SetInt(5, false); // re-typed: written as an int, read back as the parameter's uint
    ASSERT_TRUE(SaveParameters(path.c_str()));
    sigma_->SetFloat(9.0f, false);
    levels_->SetUint(2, false);
    out.Take();
    ASSERT_TRUE(Parameter::LoadParameters(path.c_str()));
    EXPECT_EQ(sigma_->ValueText(), "3");
    EXPECT_EQ(levels_->type, pt_uint);
    EXPECT_EQ(levels_->ValueText(), "5");
    EXPECT_EQ(out.Take(), "BilatSigmaH    : Set to 3          (f)\n"
                          "Parameter::LoadParameters: Parameter 'BilatSigmaH' (float) set to '3'\n"
                          "QuantActive    : Set to TRUE       (b)\n"
                          "Parameter::LoadParameters: Parameter 'QuantActive' (bool) set to 'TRUE'\n"
                          "QuantLevels    : Set to 5          (u)\n"
                          "Parameter::LoadParameters: Parameter 'QuantLevels' (int) set to '5'\n");
}

TEST_F(ParameterFileTest, ReaderAcceptsOnlyTheWritersShape)
{
    CaptureOutput out;
    const std::string longLine =
        "<Parameter name=\"BilatSigmaH\" type=\"float\" value=\"7\" " + std::string(500, 'x') + " />";
    const std::string path = Path("shapes.xml");
    WriteAll(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?><ParameterList version=\"1.0\">\r\n"
                   "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"12\"/>\r\n"    // four tokens: ignored
                   "\t<Parameter name=\"QuantLevels\" type=\"uint\" value=\"13\" />\n"   // tab indent: ignored
                       + longLine + "\r\n" +                                             // overlong: skipped whole
                       "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"\" />\r\n" // too few pieces: skipped
                       "<Parameter name=QuantLevels\" type=\"uint\" value=\"5\" />\r\n"  // missing quote: skipped
                       "   <Parameter name=\"QuantActive\" type=\"bool\" value=\"false\" />\r\n" // indented with spaces
                       "<Parameter name=\"BilatSigmaH\" type=\"INT\" value=\"2\" />\n"           // converted to float
                       "<Parameter name=\"QuantLevels\" type=\"double\" value=\"3\" />\r\n" // unknown type: skipped
                       "</ParameterList>\r\n");
    ASSERT_TRUE(Parameter::LoadParameters(path.c_str()));
    EXPECT_EQ(levels_->ValueText(), "8");
    EXPECT_EQ(levels_->type, pt_uint);
    EXPECT_FALSE(flag_->value.AsBool());
    EXPECT_EQ(sigma_->type, pt_float);
    EXPECT_EQ(sigma_->ValueText(), "2");
    EXPECT_EQ(out.Take(), "QuantActive    : Set to FALSE      (b)\n"
                          "Parameter::LoadParameters: Parameter 'QuantActive' (bool) set to 'false'\n"
                          "BilatSigmaH    : Set to 2          (f)\n"
                          "Parameter::LoadParameters: Parameter 'BilatSigmaH' (INT) set to '2'\n"
                          "Parameter::LoadParameters: Parameter 'QuantLevels' skipped: unknown type 'double'\n");
}

TEST_F(ParameterFileTest, UnknownNamesBecomeOwnerlessParameters)
{
    CaptureOutput out;
    const std::string path = Path("history.xml");
    WriteAll(path, "<Parameter name=\"BilatSigmaH3\" type=\"float\" value=\"2.5\" />\r\n"
                   "<Parameter type=\"float\" name=\"QuantLevels\" value=\"1\" />\r\n");
    ASSERT_TRUE(Parameter::LoadParameters(path.c_str()));
    Parameter* stored = FindParameter("BilatSigmaH3");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->comment, "From short form constructor");
    EXPECT_TRUE(stored->owners.empty());
    EXPECT_EQ(stored->ValueText(), "2.5");
    // Attributes are taken by position: here the type text stands as the
    // name, and the name as the type, which is no type.
    EXPECT_EQ(FindParameter("float"), nullptr);
    EXPECT_EQ(out.Take(), "Parameter::LoadParameters: Parameter 'BilatSigmaH3' not found. Assuming bilat setting...\n"
                          "BilatSigmaH3   : Set to 2.5        (f)\n"
                          "Parameter::LoadParameters: Parameter 'float' skipped: unknown type 'QuantLevels'\n");
}

TEST_F(ParameterFileTest, UnopenableFileIsReportedAndChangesNothing)
{
    CaptureOutput out;
    const std::string missing = Path("missing.xml");
    EXPECT_FALSE(Parameter::LoadParameters(missing.c_str()));
    EXPECT_FALSE(Parameter::LoadParameters(dir_.c_str())); // a folder is not a parameter file
    EXPECT_EQ(out.Take(), "Parameter::LoadParameters: Could not open '" + missing + "'\n" +
                              "Parameter::LoadParameters: Could not open '" + dir_ + "'\n");
    EXPECT_EQ(sigma_->ValueText(), "3");
}

TEST_F(ParameterFileTest, FailedSaveReportsAndKeepsTheOldFile)
{
    CaptureOutput out;
    const std::string noFolder = Path("no/such/folder/look.xml");
    EXPECT_FALSE(SaveParameters(noFolder.c_str()));
    EXPECT_EQ(out.Take(), "Parameter::SaveParameters: Could not write '" + noFolder + "': No such file or directory\n");

    // A folder in the way cannot be replaced; the save fails and leaves no temporary behind.
    const std::string folder = Path("taken.xml");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_FALSE(SaveParameters(folder.c_str()));
    EXPECT_NE(out.Take().find("Parameter::SaveParameters: Could not write '" + folder + "': "), std::string::npos);

    // A successful save replaces an existing look completely and keeps its permissions.
    const std::string look = Path("look.xml");
    WriteAll(look, "old look that is much longer than the new one would be, to show it is replaced whole\n"
                   "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"19\" />\r\n"
                   "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"19\" />\r\n");
    ASSERT_EQ(::chmod(look.c_str(), 0640), 0);
    ASSERT_TRUE(SaveParameters(look.c_str()));
    EXPECT_EQ(QuorvantTest::ReadText(look).rfind("<?xml", 0), 0u);
    EXPECT_EQ(QuorvantTest::ReadText(look).find("19"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(look.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::string listing;
    std::FILE* ls = ::popen(("ls -A '" + dir_ + "'").c_str(), "r");
    ASSERT_NE(ls, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, ls))
        listing += line;
    ::pclose(ls);
    EXPECT_EQ(listing, "look.xml\ntaken.xml\n");
}

namespace {

// Runs body in a child process that an alarm ends after a few seconds, so that
// a reader that blocks (a FIFO without a writer, an endless device) fails the
// test instead of stalling the suite. The child's exit code is the result.
int InChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kSetLevels12 = "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"12\" />\r\n";

} // namespace

TEST_F(ParameterFileTest, RefusesWhatIsNotARegularFileOrIsTooLarge)
{
    ASSERT_EQ(::symlink("/dev/zero", Path("zero.xml").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/urandom", Path("random.xml").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("fifo.xml").c_str(), 0600), 0);
    // A real look is a few kB; the reader takes at most 4 MiB.
    const std::size_t cap = 4u << 20;
    for (const auto& [name, size] : {std::pair{"at-cap.xml", cap}, std::pair{"over-cap.xml", cap + 1}}) {
        WriteAll(Path(name), kSetLevels12);
        ASSERT_EQ(::truncate(Path(name).c_str(), static_cast<off_t>(size)), 0);
    }
    const std::string notRegular = "': not a regular file\n";
    const struct {
        std::string path;
        std::string message; // empty: the file is read
    } cases[] = {
        {Path("zero.xml"), "Parameter::LoadParameters: Could not open '" + Path("zero.xml") + notRegular},
        {Path("random.xml"), "Parameter::LoadParameters: Could not open '" + Path("random.xml") + notRegular},
        {Path("fifo.xml"), "Parameter::LoadParameters: Could not open '" + Path("fifo.xml") + notRegular},
        {dir_, "Parameter::LoadParameters: Could not open '" + dir_ + "'\n"},
        {Path("over-cap.xml"),
         "Parameter::LoadParameters: Could not open '" + Path("over-cap.xml") + "': larger than 4194304 bytes\n"},
        {Path("at-cap.xml"), ""},
    };
    for (const auto& c : cases) {
        const int code = InChild([&] {
            CaptureOutput out;
            const bool read = Parameter::LoadParameters(c.path.c_str());
            if (c.message.empty())
                return read && levels_->ValueText() == "12" ? 0 : 1;
            if (read)
                return 2;
            if (levels_->ValueText() != "8" || ParameterCount() != 3)
                return 3;
            if (out.Text() != c.message) {
                std::fprintf(stderr, "printed: %s", out.Text().c_str());
                return 4;
            }
            return 0;
        });
        EXPECT_EQ(code, 0) << c.path << " (1 not read, 2 read, 3 changed a value, 4 wrong message, -1 stalled)";
    }
}

TEST_F(ParameterFileTest, OverlongLinesAreSkippedAndReadingGoesOn)
{
    CaptureOutput out;
    const std::string padded = "<Parameter name=\"QuantLevels\" type=\"uint\" value=\"14\" />";
    const std::string path = Path("long.xml");
    WriteAll(path, std::string(100000, 'x') + "\n" +                             // 100k characters: skipped
                       padded + std::string(512 - padded.size(), ' ') + "\r\n" + // 512 characters: skipped
                       kSetLevels12 +                                            // read
                       "<Parameter name=\"BilatSigmaH\" type=\"float\" value=\"5\" />" + std::string(511 - 56, ' ') +
                       "\r\n" + // exactly 511: read
                       "<Parameter name=\"QuantActive\" type=\"bool\" value=\"FALSE\" />" +
                       std::string(200000, ' ')); // last line, no line end
    ASSERT_TRUE(Parameter::LoadParameters(path.c_str()));
    EXPECT_EQ(levels_->ValueText(), "12");
    EXPECT_EQ(sigma_->ValueText(), "5");
    EXPECT_TRUE(flag_->value.AsBool());
    EXPECT_EQ(ParameterCount(), 3u);
}

TEST_F(ParameterFileTest, OneFileCreatesAtMost4096Parameters)
{
    for (const unsigned names : {10000u, 100000u}) {
        CaptureOutput out;
        const std::string path = Path("names" + std::to_string(names) + ".xml");
        // Short lines, so that even 100,000 names stay below the size a look may have.
        std::string text;
        for (unsigned i = 0; i < names; ++i)
            text += "<Parameter n=\"U" + std::to_string(100000 + i) + "\" t=\"uint\" v=\"1\" />\n";
        text += kSetLevels12; // names already registered are still set after the cap
        WriteAll(path, text);
        ASSERT_TRUE(Parameter::LoadParameters(path.c_str()));
        EXPECT_EQ(ParameterCount(), 3u + 4096u) << names << " names";
        EXPECT_NE(FindParameter("U104095"), nullptr);
        EXPECT_EQ(FindParameter("U104096"), nullptr);
        EXPECT_EQ(levels_->ValueText(), "12");
        const std::string skipped = "Parameter::LoadParameters: Skipped " + std::to_string(names - 4096) +
                                    " names of '" + path + "': one file may create at most 4096 parameters\n";
        const std::string printed = out.Take();
        EXPECT_NE(printed.find(skipped), std::string::npos) << names << " names";
        EXPECT_EQ(printed.find("U104096"), std::string::npos);
        // Start the next size from the three stage parameters again.
        CaptureOutput quiet;
        for (unsigned i = 0; i < 4096; ++i)
            RemoveParameter(std::string("U").append(std::to_string(100000 + i)).c_str());
        levels_->SetUint(8, false);
    }
}

TEST_F(ParameterFileTest, UnsignedValuesRoundTripInFull)
{
    CaptureOutput out;
    const std::string path = Path("uint.xml");
    for (const std::uint32_t v : {0u, 1u, 2147483647u, 2147483648u, 4294967295u}) {
        levels_->SetUint(v, false);
        ASSERT_TRUE(SaveParameters(path.c_str()));
        levels_->SetUint(7, false);
        ASSERT_TRUE(Parameter::LoadParameters(path.c_str()));
        EXPECT_EQ(levels_->value.AsUint(), v);
        EXPECT_EQ(levels_->type, pt_uint);
    }
}

TEST_F(ParameterFileTest, ValuesAreReadStrictlyInTheParametersOwnType)
{
    CaptureOutput out;
    const std::string path = Path("strict.xml");
    const struct {
        const char* name;
        const char* type;
        const char* value;
        const char* stored; // the parameter's value text afterwards; null: the line is skipped
        const char* line;   // the reader's line for a skipped line
    } cases[] = {
        {"QuantLevels", "uint", "12", "12", nullptr},
        {"QuantLevels", "uint", "4294967295", "4294967295", nullptr},
        {"QuantLevels", "uint", "4294967296", nullptr, "'4294967296' is not a uint value"},
        {"QuantLevels", "uint", "0x10", nullptr, "'0x10' is not a uint value"},
        {"QuantLevels", "uint", "&e;", nullptr, "'&e;' is not a uint value"},
        {"QuantLevels", "uint", "-1", nullptr, "'-1' is not a uint value"},
        {"QuantLevels", "uint", "+3", nullptr, "'+3' is not a uint value"},
        {"QuantLevels", "uint", "12abc", nullptr, "'12abc' is not a uint value"},
        {"QuantLevels", "float", "7", "7", nullptr}, // exact: converted to the uint 7
        {"QuantLevels", "float", "7.5", nullptr, "the float '7.5' is not exactly a uint"},
        {"QuantLevels", "int", "-2", nullptr, "the int '-2' is not exactly a uint"},
        {"QuantLevels", "bool", "TRUE", "1", nullptr},
        {"BilatSigmaH", "float", "2.5", "2.5", nullptr},
        {"BilatSigmaH", "float", "-1e-3", "-0.001", nullptr},
        {"BilatSigmaH", "float", "inf", "inf", nullptr},
        {"BilatSigmaH", "float", "0x1p3", nullptr, "'0x1p3' is not a float value"},
        {"BilatSigmaH", "float", "1e40", nullptr, "'1e40' is not a float value"},
        {"BilatSigmaH", "float", ".", nullptr, "'.' is not a float value"},
        {"BilatSigmaH", "float", "2.5abc", nullptr, "'2.5abc' is not a float value"},
        {"BilatSigmaH", "uint", "3", "3", nullptr}, // the float 3, not the bits of the uint 3
        {"BilatSigmaH", "uint", "16777217", nullptr, "the uint '16777217' is not exactly a float"},
        {"BilatSigmaH", "int", "-4", "-4", nullptr},
        {"QuantActive", "bool", "false", "FALSE", nullptr},
        {"QuantActive", "bool", "1", "TRUE", nullptr},
        {"QuantActive", "bool", "yes", nullptr, "'yes' is not a bool value"},
        {"QuantActive", "bool", "t", nullptr, "'t' is not a bool value"},
        {"QuantActive", "uint", "2", nullptr, "the uint '2' is not exactly a bool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.type + " " + c.value);
        Parameter* p = FindParameter(c.name);
        ASSERT_NE(p, nullptr);
        const ParamType type = p->type;
        const std::string before = p->ValueText();
        WriteAll(path, std::string("<Parameter name=\"") + c.name + "\" type=\"" + c.type + "\" value=\"" + c.value +
                           "\" />\r\n");
        out.Take();
        ASSERT_TRUE(Parameter::LoadParameters(path.c_str()));
        EXPECT_EQ(p->type, type); // a file never re-types a registered parameter
        const std::string printed = out.Take();
        if (c.stored) {
            EXPECT_EQ(p->ValueText(), c.stored);
            EXPECT_NE(printed.find("Parameter::LoadParameters: Parameter '" + std::string(c.name) + "' (" + c.type +
                                   ") set to '" + c.value + "'\n"),
                      std::string::npos)
                << printed;
        } else {
            EXPECT_EQ(p->ValueText(), before);
            EXPECT_EQ(printed,
                      "Parameter::LoadParameters: Parameter '" + std::string(c.name) + "' skipped: " + c.line + "\n");
        }
    }
    // A name the registry does not hold is made only from a valid value.
    WriteAll(path, "<Parameter name=\"BilatSigmaH4\" type=\"float\" value=\"&e;\" />\r\n");
    out.Take();
    ASSERT_TRUE(Parameter::LoadParameters(path.c_str()));
    EXPECT_EQ(FindParameter("BilatSigmaH4"), nullptr);
    EXPECT_EQ(out.Take(), "Parameter::LoadParameters: Parameter 'BilatSigmaH4' skipped: '&e;' is not a float value\n");
}
