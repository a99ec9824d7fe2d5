#include "VideoOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorvant {

namespace {

std::string Folder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes folder/.NAME.quorvant-XXXXXX.EXT files that no process holds
// locked: left behind by a run that was killed.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name, const std::string& ext)
{
    const std::string prefix = "." + name + ".quorvant-";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.size() != prefix.size() + 6 + ext.size() || file.compare(0, prefix.size(), prefix) != 0 ||
            file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
            continue;
        const std::string path = folder + "/" + file;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held, named;
        // Unlocked and still the file of that name: nobody writes it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

bool PendingFile::Create(const std::string& target, std::string& why)
{
    target_ = target;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved))
            target_ = resolved;
    }
    if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = std::strerror(EISDIR);
        return false;
    }
    const std::string folder = Folder(target_);
    const std::size_t slash = target_.rfind('/');
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string ext;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        ext = name.substr(dot);
        name.resize(dot);
    }
    RemoveStaleTemporaries(folder, name, ext);
    std::string pattern = folder + "/." + name + ".quorvant-XXXXXX" + ext;
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(ext.size()), O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    ::flock(fd, LOCK_EX);
    lock_ = fd;
    temp_ = pattern;
    return true;
}

bool PendingFile::Commit(std::string& why)
{
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        why = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    struct stat st;
    mode_t mode;
    if (::stat(target_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::chmod(temp_.c_str(), mode) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        why = std::strerror(errno);
        return false;
    }
    temp_.clear();
    ::close(lock_);
    lock_ = -1;
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(Folder(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void PendingFile::Discard()
{
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
}

} // namespace quorvant
