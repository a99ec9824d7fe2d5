#pragma once
// Shared helpers for the tests: capturing the diagnostics channel and
// locating the shared test photographs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "platform/Diagnostics.h"

namespace QuorvantTest {

// Captures everything the engine prints while it is alive; captures nest,
// and the previous destination is restored at the end.
class CaptureOutput {
public:
    CaptureOutput()
    {
        Quorvant::GetDiagnosticSink(&previous_, &previousUser_);
        Quorvant::SetDiagnosticSink(&Append, &text_);
    }
    ~CaptureOutput() { Quorvant::SetDiagnosticSink(previous_, previousUser_); }
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    // The text so far; Take() also clears it.
    const std::string& Text() const { return text_; }
    std::string Take()
    {
        std::string out;
        out.swap(text_);
        return out;
    }

private:
    static void Append(const char* text, std::size_t length, void* user)
    {
        static_cast<std::string*>(user)->append(text, length);
    }
    std::string text_;
    Quorvant::DiagnosticSink previous_ = nullptr;
    void* previousUser_ = nullptr;
};

inline std::string SourceDir() { return QUORVANT_SOURCE_DIR; }
inline std::string BinaryDir() { return QUORVANT_BINARY_DIR; }
inline std::string TestDataDir() { return SourceDir() + "/../shared/testdata"; }
inline std::string TestDataPath(const std::string& file) { return TestDataDir() + "/" + file; }
// The whole content of a file (empty when it cannot be read).
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
inline bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace QuorvantTest

// Skips the current test when the shared photographs are not beside the repository.
#define QUORVANT_REQUIRE_TESTDATA(file)                                                             \
    do {                                                                                           \
        if (!QuorvantTest::FileExists(QuorvantTest::TestDataPath(file)))                           \
            GTEST_SKIP() << "shared test photo " << (file) << " not found in "                     \
                         << QuorvantTest::TestDataDir();                                           \
    } while (0)
