#pragma once
// A scratch folder for one test, with no engine or image library behind it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace QuorvantTest {

// A fresh folder under /tmp, removed with its content at the end. Its path has
// no '.', so that files in it without an extension really have none.
class ScratchDir {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/qvioXXXXXX";
        const char* made = ::mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace QuorvantTest
