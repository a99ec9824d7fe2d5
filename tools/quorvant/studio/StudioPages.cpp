#include "StudioPages.h"

#include "StudioServer.h"

namespace quorvant {

StudioPages::StudioPages(StudioShared& shared, std::string folder, std::string photo, std::string look)
    : shared_(shared), folder_(std::move(folder)), photo_(std::move(photo)), look_(std::move(look))
{}

bool StudioPages::Start(std::string& why)
{
    first_ = std::make_shared<StudioSession>(shared_, folder_ + "/page-0");
    firstId_ = MakeAccessToken();
    if (firstId_.empty()) {
        why = "cannot read random bytes for a page id";
        return false;
    }
    return first_->Start(photo_, look_, why);
}

bool StudioPages::WellFormed(const std::string& pageId)
{
    if (pageId.size() != 32)
        return false;
    for (const char c : pageId)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string StudioPages::NewPageId()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!firstGiven_) {
        firstGiven_ = true;
        return firstId_;
    }
    return MakeAccessToken();
}

std::shared_ptr<StudioSession> StudioPages::For(const std::string& pageId, std::string& why)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (pageId.empty() || pageId == firstId_)
        return first_;
    if (!WellFormed(pageId)) {
        why = "the page names itself with an id this studio did not give; reload it";
        return nullptr;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto found = pages_.find(pageId);
    if (found != pages_.end()) {
        found->second.used = now;
        return found->second.session;
    }
    // Room for one more: the page unused longest goes, unless a request of it
    // is still running.
    if (pages_.size() >= kMostPages) {
        auto oldest = pages_.end();
        for (auto it = pages_.begin(); it != pages_.end(); ++it)
            if (it->second.session.use_count() == 1 &&
                (oldest == pages_.end() || it->second.used < oldest->second.used))
                oldest = it;
        if (oldest == pages_.end()) {
            why = "too many pages are busy; close a tab of the studio and try again";
            return nullptr;
        }
        std::shared_ptr<StudioSession> gone = std::move(oldest->second.session);
        pages_.erase(oldest);
        lock.unlock();
        gone.reset(); // its engine is destroyed outside the lock
        lock.lock();
    }
    auto session = std::make_shared<StudioSession>(shared_, folder_ + "/page-" + std::to_string(++made_));
    // The new page starts as the studio started: the photo and look it was given.
    if (!session->Start(photo_, look_, why))
        return nullptr;
    pages_[pageId] = Page{session, now};
    return session;
}

} // namespace quorvant
