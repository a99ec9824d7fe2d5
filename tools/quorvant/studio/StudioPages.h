#pragma once
// The open pages of the studio, each with a session (and an engine) of its
// own, so that a new tab does not disturb another. A page names itself with
// an id the server put into it; requests that name no page (or the first
// page served) act on the session made at start-up. A bounded number of
// pages is kept: past it, the one unused longest is let go.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "StudioSession.h"

namespace quorvant {

class StudioPages {
public:
    // Pages beyond the first that are kept at once.
    static constexpr std::size_t kMostPages = 8;

    StudioPages(StudioShared& shared, std::string folder, std::string photo, std::string look);

    // Makes the session of start-up; false with a reason.
    bool Start(std::string& why);

    // An id for a page being served: the start-up session's for the first
    // page, a new one after.
    std::string NewPageId();

    // The session of a page ("" for the start-up session), made when the page
    // first asks; null with a reason when it cannot be made or the id is bad.
    std::shared_ptr<StudioSession> For(const std::string& pageId, std::string& why);

    // True when the id could be one this server gave out.
    static bool WellFormed(const std::string& pageId);

private:
    struct Page {
        std::shared_ptr<StudioSession> session;
        std::chrono::steady_clock::time_point used;
    };

    StudioShared& shared_;
    std::string folder_, photo_, look_;
    std::mutex mutex_;
    std::shared_ptr<StudioSession> first_;
    std::string firstId_;
    bool firstGiven_ = false;
    std::map<std::string, Page> pages_;
    unsigned long made_ = 0;
};

} // namespace quorvant
