#include "StudioFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace quorvant {

namespace {

const char kPrefix[] = "quorvant-studio-";
const char kLockName[] = ".owner";

} // namespace

std::string TemporaryRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

StudioFolder::~StudioFolder() { Remove(); }

bool StudioFolder::Create(std::string& why)
{
    std::string pattern = TemporaryRoot() + "/" + kPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        why = "cannot create a private temporary folder from " + pattern + ": " + std::strerror(errno);
        return false;
    }
    ::chmod(pattern.c_str(), 0700);
    const std::lock_guard<std::mutex> hold(mutex_);
    path_ = pattern;
    const std::string lock = path_ + "/" + kLockName;
    lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        why = "cannot lock " + lock + ": " + std::strerror(errno);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
        if (lock_ >= 0)
            ::close(lock_);
        lock_ = -1;
        return false;
    }
    return true;
}

void StudioFolder::Remove()
{
    const std::lock_guard<std::mutex> hold(mutex_);
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }
    if (lock_ >= 0) {
        ::close(lock_);
        lock_ = -1;
    }
}

unsigned RemoveStaleStudioFolders(const std::string& root)
{
    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> candidates;
    while (const dirent* e = ::readdir(dir))
        if (std::strncmp(e->d_name, kPrefix, sizeof kPrefix - 1) == 0)
            candidates.push_back(root + "/" + e->d_name);
    ::closedir(dir);

    unsigned removed = 0;
    for (const std::string& folder : candidates) {
        // Only real folders of this user; a link is never followed.
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        const std::string lockPath = folder + "/" + kLockName;
        const int lock = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        bool stale = false;
        if (lock >= 0) {
            // Free only when the studio that made it has ended; held until
            // the folder is gone, so that two studios starting at once
            // cannot both count it.
            stale = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        } else if (errno == ENOENT) {
            // Made before the lock existed, or a moment ago by a studio that
            // has not locked it yet: only old ones go.
            stale = std::time(nullptr) - st.st_mtime > 3600;
        }
        if (stale) {
            std::error_code failed;
            std::filesystem::remove_all(folder, failed);
            if (!failed)
                ++removed;
        }
        if (lock >= 0)
            ::close(lock);
    }
    return removed;
}

} // namespace quorvant
