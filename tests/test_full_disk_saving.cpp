// Saving onto a full disk: a small tmpfs holds an existing good file, a
// picture too big for it is saved over that file, and every way of saving
// (the image layer, qvtSaveImage through the shared library, the command)
// must fail with the system's reason and leave the old file byte for byte.
// Mounting needs root (CI runs as root); elsewhere the tests skip.
#include <dirent.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "EngineHost.h"
#include "IoTestSupport.h"
#include "ProcessRunner.h"
#include "io/ImageFile.h"

using namespace Quorvant;
using namespace QuorvantTest;

namespace {

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartDevIL();
        ASSERT_FALSE(dir.Path().empty());
        disk = dir.File("disk");
        ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs (" << std::strerror(errno) << "); needs root";
        mounted = true;
        // A noise picture: 200 x 200 x 3 bytes that no format squeezes into 64 kB.
        noise.resize(200 * 200 * 3);
        std::mt19937 random(7);
        for (unsigned char& b : noise)
            b = static_cast<unsigned char>(random());
    }
    void TearDown() override
    {
        if (mounted)
            ::umount(disk.c_str());
        DrainDevILErrors();
    }

    // An existing good file on the small disk; returns its bytes.
    std::vector<unsigned char> PutOldFile(const std::string& name)
    {
        std::vector<unsigned char> grey(8 * 8, 99);
        EXPECT_EQ(SaveImageFile(OnDisk(name).c_str(), 8, 8, 8, 1, grey.data()), fr_ok);
        return ReadBytes(OnDisk(name));
    }
    std::string OnDisk(const std::string& name) const { return disk + "/" + name; }
    std::set<std::string> DiskFiles() const
    {
        std::set<std::string> names;
        if (DIR* d = ::opendir(disk.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.insert(e->d_name);
            ::closedir(d);
        }
        return names;
    }
    std::string NoisePicture()
    {
        const std::string path = dir.File("noise.bmp");
        EXPECT_EQ(SaveImageFile(path.c_str(), 200, 200, 600, 3, noise.data()), fr_ok);
        return path;
    }

    ScratchDir dir;
    std::string disk;
    bool mounted = false;
    std::vector<unsigned char> noise;
};

const std::string kNoSpace = std::strerror(ENOSPC);

TEST_F(FullDisk, SaveImageFileFailsWithTheReasonAndKeepsTheOldFile)
{
    for (const char* name : {"old.png", "old.bmp", "old.tif", "old.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<unsigned char> old = PutOldFile(name);
        ASSERT_FALSE(old.empty());
        CaptureOutput out;
        EXPECT_EQ(SaveImageFile(OnDisk(name).c_str(), 200, 200, 600, 3, noise.data()), fr_unsupported);
        EXPECT_EQ(out.Text(), "SaveImageFile: could not write '" + OnDisk(name) + "': " + kNoSpace + "\n");
        EXPECT_EQ(LastImageFileError(), kNoSpace);
        EXPECT_EQ(ReadBytes(OnDisk(name)), old);
        EXPECT_EQ(DiskFiles(), std::set<std::string>{name}); // no temporary left behind
        ASSERT_EQ(::unlink(OnDisk(name).c_str()), 0);
    }
}

TEST_F(FullDisk, QvtSaveImageReturnsZeroAndKeepsTheOldFile)
{
    const std::vector<unsigned char> old = PutOldFile("old.bmp");
    const std::string input = NoisePicture();
    const HostRun run = RunHost({"load", input, "mark", "save", "saveimage", OnDisk("old.bmp"), "lasterror"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.Contains("= qvtLoadImage -> 1\n")) << run.out;
    EXPECT_TRUE(run.Contains("SaveImageFile: could not write '" + OnDisk("old.bmp") + "': " + kNoSpace +
                             "\nCopyOutProcess::SaveImage: Could not save '" + OnDisk("old.bmp") +
                             "', Reason: Format or sub-format not supported.'... Cannot continue\n"
                             "= qvtSaveImage -> 0\n= qvtGetLastError -> 1 '" +
                             kNoSpace + "'\n"))
        << run.Between("save", "none");
    EXPECT_EQ(ReadBytes(OnDisk("old.bmp")), old);
    EXPECT_EQ(DiskFiles(), std::set<std::string>{"old.bmp"});
}

TEST_F(FullDisk, TheCommandSaysWhyAndKeepsTheOldPictureAndLook)
{
    const std::vector<unsigned char> old = PutOldFile("old.bmp");
    const std::string input = NoisePicture();
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--stage", "DoGProcess:0"}}) {
        SCOPED_TRACE(extra.empty() ? "final picture" : "stage picture");
        std::vector<std::string> args = {QUORVANT_COMMAND, input, "-o", OnDisk("old.bmp")};
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandRun run = RunCommand(args, dir.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "quorvant: " + OnDisk("old.bmp") + ": cannot write: " + kNoSpace + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadBytes(OnDisk("old.bmp")), old);
    }

    // A look saved onto the disk once it is full speaks of the look.
    WriteBytes(OnDisk("look.xml"), {'o', 'l', 'd'});
    std::FILE* filler = std::fopen(OnDisk("filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::vector<unsigned char> block(4096, 0);
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {}
    std::fclose(filler);
    const CommandRun look =
        RunCommand({QUORVANT_COMMAND, input, "-o", dir.File("out.png"), "--save-look", OnDisk("look.xml")}, dir.Path());
    EXPECT_EQ(look.exitCode, 1);
    EXPECT_EQ(look.err, "quorvant: " + OnDisk("look.xml") + ": cannot save the look: cannot write: " + disk + ": " +
                            kNoSpace + "\n");
    EXPECT_EQ(ReadBytes(OnDisk("look.xml")), std::vector<unsigned char>({'o', 'l', 'd'}));
    EXPECT_EQ(ReadBytes(OnDisk("old.bmp")), old);
}

} // namespace
