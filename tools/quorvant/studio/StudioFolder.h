#pragma once
// The studio's private temporary folder (uploads, scaled copies, the engine's
// files), named quorvant-studio-XXXXXX under $TMPDIR or /tmp. A running
// studio holds a lock on a file in its folder for as long as it lives; the
// folders of studios that ended without removing theirs (killed, crashed) are
// found by that lock being free and removed by the next studio.
#include <mutex>
#include <string>

namespace quorvant {

// The folder temporary folders are made in.
std::string TemporaryRoot();

class StudioFolder {
public:
    StudioFolder() = default;
    ~StudioFolder();
    StudioFolder(const StudioFolder&) = delete;
    StudioFolder& operator=(const StudioFolder&) = delete;

    // Makes the folder (only this user may enter it) and takes its lock;
    // false with a reason.
    bool Create(std::string& why);
    const std::string& Path() const { return path_; }
    // Removes the folder with what it holds; safe to call more than once and
    // from any thread.
    void Remove();

private:
    std::mutex mutex_;
    std::string path_;
    int lock_ = -1;
};

// Removes the studio folders in root that belong to this user and that no
// running studio holds; gives how many. Folders from before the lock existed
// (no lock file) go once they are an hour old.
unsigned RemoveStaleStudioFolders(const std::string& root);

} // namespace quorvant
