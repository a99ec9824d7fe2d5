// Inputs the fuzz targets found or start from, replayed through the same path
// (fuzz/FuzzHarness.h): every file in tests/regressions/picture and
// tests/regressions/look once broke the engine and must now give a clean
// result; every seed in fuzz/seeds is a valid file and must load.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzHarness.h"

#if defined(__SANITIZE_ADDRESS__)
// A reader that asks for gigabytes because of a few header bytes gets a null
// pointer (or std::bad_alloc) instead of the memory, as it would on a small
// machine, rather than taking this one down.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "max_allocation_size_mb=3072:allocator_may_return_null=1";
}
#endif

namespace {

#if !defined(__SANITIZE_ADDRESS__)
// The same limit without the sanitizer: 4 GiB of address space in all.
const bool g_limited = [] {
    struct rlimit limit = {4ull << 30, 4ull << 30};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}();
#endif

using Quorvant::Fuzz::LoadLookInput;
using Quorvant::Fuzz::LoadPictureInput;

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QUORVANT_SOURCE_DIR) + "/" + folder, error))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = std::filesystem::path(info.param).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// One private folder per test program for the files made from inputs; the
// look cases share one engine, set up once with its small picture.
const std::string& Folder() { return Quorvant::Fuzz::ScratchFolder(); }

bool EngineReady()
{
    static const bool ready = !Folder().empty() && Quorvant::Fuzz::StartEngineWithPicture(Folder());
    return ready;
}

void StartPictures()
{
    static const bool started = (Quorvant::Fuzz::StartQuietly(), true);
    (void)started;
    ASSERT_FALSE(Folder().empty()) << "no scratch folder under TMPDIR or /tmp";
}

class PictureRegressions : public ::testing::TestWithParam<std::string> {};
class LookRegressions : public ::testing::TestWithParam<std::string> {};
class PictureSeeds : public ::testing::TestWithParam<std::string> {};
class LookSeeds : public ::testing::TestWithParam<std::string> {};

TEST_P(PictureRegressions, LoadsWithACleanResult)
{
    StartPictures();
    const std::vector<std::uint8_t> input = Bytes(GetParam());
    const Quorvant::Fuzz::PictureOutcome outcome = LoadPictureInput(input.data(), input.size(), Folder());
    ASSERT_TRUE(outcome.written);
    EXPECT_TRUE(outcome.clean) << outcome.detail;
}

TEST_P(LookRegressions, LoadsWithACleanResult)
{
    ASSERT_TRUE(EngineReady());
    const std::vector<std::uint8_t> input = Bytes(GetParam());
    const Quorvant::Fuzz::LookOutcome outcome = LoadLookInput(input.data(), input.size(), Folder());
    ASSERT_TRUE(outcome.written);
    EXPECT_TRUE(outcome.clean) << outcome.detail;
}

// The seeds are small valid pictures of 4 x 3 pixels.
TEST_P(PictureSeeds, LoadAsTheirPicture)
{
    StartPictures();
    const std::vector<std::uint8_t> input = Bytes(GetParam());
    const Quorvant::Fuzz::PictureOutcome outcome = LoadPictureInput(input.data(), input.size(), Folder());
    ASSERT_TRUE(outcome.written);
    EXPECT_EQ(outcome.result, Quorvant::fr_ok);
    EXPECT_TRUE(outcome.clean) << outcome.detail;
    EXPECT_EQ(outcome.width, 4u);
    EXPECT_EQ(outcome.height, 3u);
}

TEST_P(LookSeeds, LoadAndReplay)
{
    ASSERT_TRUE(EngineReady());
    const std::vector<std::uint8_t> input = Bytes(GetParam());
    const Quorvant::Fuzz::LookOutcome outcome = LoadLookInput(input.data(), input.size(), Folder());
    ASSERT_TRUE(outcome.written);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_TRUE(outcome.clean) << outcome.detail;
}

INSTANTIATE_TEST_SUITE_P(Files, PictureRegressions, ::testing::ValuesIn(FilesIn("tests/regressions/picture")),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Files, LookRegressions, ::testing::ValuesIn(FilesIn("tests/regressions/look")), CaseName);
INSTANTIATE_TEST_SUITE_P(Files, PictureSeeds, ::testing::ValuesIn(FilesIn("fuzz/seeds/picture")), CaseName);
INSTANTIATE_TEST_SUITE_P(Files, LookSeeds, ::testing::ValuesIn(FilesIn("fuzz/seeds/look")), CaseName);
// A folder may be empty while nothing of its kind has been found.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PictureRegressions);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LookRegressions);

} // namespace
