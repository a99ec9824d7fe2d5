#pragma once
// The yardstick: the usual OpenCV cartoon recipe and a single
// cv::bilateralFilter, on the same 8-bit picture as the engine.
//
// The recipe, as it is commonly written:
//   colour = bilateralFilter(bilateralFilter(picture, 9, 75, 75), 9, 75, 75)
//   grey   = medianBlur(cvtColor(picture, BGR2GRAY), 7)
//   edges  = adaptiveThreshold(grey, 255, ADAPTIVE_THRESH_MEAN_C, THRESH_BINARY, 9, 2)
//   result = bitwise_and(colour, colour, mask = edges)
// (bilateralFilter d = 9, sigmaColor = 75, sigmaSpace = 75; median aperture 7;
// threshold block 9, C = 2). The output buffers are kept from call to call,
// as the engine keeps its stage images.
#include <opencv2/core.hpp>

#include "SpeedPicture.h"

namespace QuorvantSpeed {

class OpenCvCartoon {
public:
    // Wraps the picture's pixels; the picture must outlive this object.
    explicit OpenCvCartoon(const BgrPicture& picture);

    // cv::setNumThreads: OpenCV's own pool runs on threads threads from now on.
    static void SetThreads(int threads);

    // Each runs once and gives its time in milliseconds; false when the
    // result does not have the picture's size.
    bool Recipe(double& ms);
    bool Bilateral(double& ms);

    // OpenCV's version and the parallel framework its loops run on.
    static std::string Describe();

private:
    cv::Mat picture_, colourOnce_, colour_, grey_, greyBlurred_, edges_, cartoon_, bilateral_;
};

} // namespace QuorvantSpeed
