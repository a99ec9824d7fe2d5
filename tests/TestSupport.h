#pragma once
// Shared helpers for the tests: capturing the diagnostics channel and
// locating the test photographs kept in the repository.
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
// A test photo from tests/photos, or the bundled sample in samples/ (which is
// a test photo too and is not stored twice); see tests/photos/README.md.
inline std::string PhotoPath(const std::string& file)
{
    const std::string photo = SourceDir() + "/tests/photos/" + file;
    const std::string sample = SourceDir() + "/samples/" + file;
    return FileExists(photo) || !FileExists(sample) ? photo : sample;
}

} // namespace QuorvantTest
