#pragma once
// The video being written: a temporary file beside OUT (same folder, so the
// final rename is atomic), renamed over OUT only when the encoder finished
// well. Until then OUT is untouched, and the temporary goes with any failure.
// The run holds a lock on its temporary while it lives; a temporary of the
// same OUT that nobody holds was left by a run that was killed, and the next
// run on OUT removes it.
#include <string>

namespace quorvant {

class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() { Discard(); }

    // Creates ".NAME.quorvant-XXXXXX.EXT" beside target (beside the file a
    // symbolic link points to), after removing those of target that no
    // running command holds. False with the system's reason.
    bool Create(const std::string& target, std::string& why);
    const std::string& Path() const { return temp_; }
    // Syncs the temporary, gives it the permissions of an existing target
    // (a new one: 0666 less the umask) and renames it over the target.
    bool Commit(std::string& why);
    // Removes the temporary unless it was committed.
    void Discard();

private:
    std::string target_;
    std::string temp_;
    int lock_ = -1; // the temporary, open and locked while it is ours
};

} // namespace quorvant
