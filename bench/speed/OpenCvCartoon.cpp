#include "OpenCvCartoon.h"

#include <chrono>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace QuorvantSpeed {

namespace {
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
} // namespace

OpenCvCartoon::OpenCvCartoon(const BgrPicture& picture)
    : picture_(static_cast<int>(picture.height), static_cast<int>(picture.width), CV_8UC3,
               const_cast<unsigned char*>(picture.bytes.data()), picture.stride)
{}

void OpenCvCartoon::SetThreads(int threads)
{
    cv::setNumThreads(threads);
    // Start OpenCV's workers at the new count, so that no timed call pays for it.
    cv::parallel_for_(cv::Range(0, 4 * threads), [](const cv::Range&) {});
}

bool OpenCvCartoon::Recipe(double& ms)
{
    const Clock::time_point start = Clock::now();
    cv::bilateralFilter(picture_, colourOnce_, 9, 75.0, 75.0);
    cv::bilateralFilter(colourOnce_, colour_, 9, 75.0, 75.0);
    cv::cvtColor(picture_, grey_, cv::COLOR_BGR2GRAY);
    cv::medianBlur(grey_, greyBlurred_, 7);
    cv::adaptiveThreshold(greyBlurred_, edges_, 255.0, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 9, 2.0);
    // A fresh result is black where the mask is zero; the kept buffer is
    // cleared to match.
    cartoon_.create(colour_.size(), colour_.type());
    cartoon_.setTo(cv::Scalar::all(0));
    cv::bitwise_and(colour_, colour_, cartoon_, edges_);
    ms = Milliseconds(Clock::now() - start);
    return cartoon_.size() == picture_.size();
}

bool OpenCvCartoon::Bilateral(double& ms)
{
    const Clock::time_point start = Clock::now();
    cv::bilateralFilter(picture_, bilateral_, 9, 75.0, 75.0);
    ms = Milliseconds(Clock::now() - start);
    return bilateral_.size() == picture_.size();
}

std::string OpenCvCartoon::Describe()
{
    // The build information has a line "  Parallel framework:  TBB (...)".
    const std::string info = cv::getBuildInformation();
    std::string framework = "unknown";
    const std::size_t at = info.find("Parallel framework:");
    if (at != std::string::npos) {
        const std::size_t from = info.find_first_not_of(' ', at + 19);
        const std::size_t end = info.find('\n', from);
        if (from != std::string::npos)
            framework = info.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    return std::string("OpenCV ") + CV_VERSION + ", parallel framework " + framework;
}

} // namespace QuorvantSpeed
