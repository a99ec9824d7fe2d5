// The picture file dialog: cancelled when nobody can answer, and on a
// terminal a prompt that lists the filters and reads one path, asks again for
// a path that does not exist, and refuses paths that do not fit 260 bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "IoTestSupport.h"
#include "io/FileDialog.h"

using namespace Quorvant;
using namespace QuorvantTest;

namespace {

// Puts a descriptor on standard input for the life of the object.
class StandardInputFrom {
public:
    explicit StandardInputFrom(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    ~StandardInputFrom()
    {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;

private:
    int saved_;
};

// A pseudo terminal: the test types into the master side, the dialog reads
// the terminal side as its standard input.
class Terminal {
public:
    Terminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            if (const char* name = ::ptsname(master_))
                terminal_ = ::open(name, O_RDWR | O_NOCTTY);
    }
    ~Terminal()
    {
        if (terminal_ >= 0)
            ::close(terminal_);
        if (master_ >= 0)
            ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool Ready() const { return terminal_ >= 0; }
    int Side() const { return terminal_; }
    void Type(const std::string& text) { ASSERT_EQ(::write(master_, text.data(), text.size()), (ssize_t)text.size()); }

private:
    int master_ = -1;
    int terminal_ = -1;
};

const char* const kPrompt =
    "Open picture...\n"
    "  * All Image Files  [*.bmp;*.dib;*.jpeg;*.jpg;*.jpe;*.png;*.tiff;*.tif;*.sr;*.ras;*.pbm;*.pgm;*.ppm]\n"
    "    Windows bitmap (*.bmp;*.dib)  [*.bmp;*.dib]\n"
    "    JPEG files (*.jpeg;*.jpg;*.jpe)  [*.jpeg;*.jpg;*.jpe]\n"
    "    Portable Network Graphics files (*.png)  [*.png]\n"
    "    TIFF Files (*.tiff;*.tif)  [*.tif;*.tiff]\n"
    "    Portable image format (*.pbm;*.pgm;*.ppm)  [*.pbm;*.pgm;*.ppm]\n"
    "    Sun raster files (*.sr;*.ras)  [*.sr;*.ras]\n"
    "    Any file (*.*)  [*.*]\n"
    "Path (empty line cancels): ";

// Runs the dialog with the given typing on a terminal; returns what it showed.
std::string ChooseOnTerminal(const std::string& typing, char buffer[260], bool& chosen)
{
    Terminal terminal;
    EXPECT_TRUE(terminal.Ready());
    terminal.Type(typing);
    StandardInputFrom input(terminal.Side());
    testing::internal::CaptureStderr();
    chosen = ChooseImageFile(buffer);
    return testing::internal::GetCapturedStderr();
}

TEST(FileDialog, WithoutATerminalItIsCancelled)
{
    const int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    StandardInputFrom input(null);
    ::close(null);
    char buffer[260];
    std::memset(buffer, 'x', sizeof buffer);
    CaptureOutput out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ChooseImageFile(buffer));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out.Text(), "");
    EXPECT_STREQ(buffer, "");
}

TEST(FileDialog, TerminalPromptListsTheFiltersAndReadsOnePath)
{
    ScratchDir dir;
    const std::string path = dir.File("picture.png");
    WriteBytes(path, {1, 2, 3});
    char buffer[260];
    bool chosen = false;
    CaptureOutput out;
    const std::string shown = ChooseOnTerminal(path + "\n", buffer, chosen);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(std::string(buffer), path);
    EXPECT_EQ(shown, kPrompt);
    EXPECT_EQ(out.Text(), ""); // nothing on the diagnostics channel
}

TEST(FileDialog, TerminalAnswersThatEndWithoutAPath)
{
    ScratchDir dir;
    const std::string real = dir.File("real.bmp");
    WriteBytes(real, {0});
    struct Case {
        const char* name;
        std::string typing;
        bool chosen;
        std::string path;
        int prompts;
    } cases[] = {
        {"empty line", "\n", false, "", 1},
        {"end of input", "\x04", false, "", 1},
        {"missing file, then a real one", dir.File("missing.png") + "\n" + real + "\n", true, real, 2},
        {"missing file, then cancel", dir.File("missing.png") + "\n\n", false, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[260];
        std::memset(buffer, 'x', sizeof buffer);
        bool chosen = !c.chosen;
        const std::string shown = ChooseOnTerminal(c.typing, buffer, chosen);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(std::string(buffer), c.path);
        std::string expected = kPrompt;
        if (c.prompts == 2)
            expected += dir.File("missing.png") + "\nFile not found. Check the path and try again.\n" + kPrompt;
        EXPECT_EQ(shown, expected);
    }
}

TEST(FileDialog, PathsOfTwoHundredSixtyCharactersOrMoreAreRefused)
{
    ScratchDir dir;
    // Folders that bring the file's path to exactly the lengths wanted.
    const std::string folder = dir.File(std::string(120, 'a')) + "/" + std::string(100, 'b');
    std::filesystem::create_directories(folder);
    for (std::size_t length : {259u, 260u, 300u}) {
        SCOPED_TRACE(length);
        const std::string path = folder + "/" + std::string(length - folder.size() - 1, 'c');
        ASSERT_EQ(path.size(), length);
        WriteBytes(path, {0});
        char buffer[260];
        bool chosen = false;
        ChooseOnTerminal(path + "\n", buffer, chosen);
        EXPECT_EQ(chosen, length < 260);
        EXPECT_EQ(std::string(buffer), length < 260 ? path : "");
    }
}

} // namespace
