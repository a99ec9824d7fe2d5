#pragma once
// --scale-look: a look is tuned at one picture size; its spatial parameters
// (sizes in pixels) are scaled by the picture's long edge against that
// reference size, so that the look reads the same on a small and a large
// picture. Parameters in Lab units, counts and unitless weights stay.
#include <string>
#include <vector>

#include "EngineApi.h"

namespace quorvant {

// The long edge, in pixels, a look is taken to be tuned at unless told.
constexpr unsigned kLookReferenceEdge = 1000;

struct SpatialParameter {
    const char* name;
    int power; // the value is multiplied by factor^power
};

// The parameters --scale-look changes and how; the smoothing history
// (BilatSigmaH1, BilatSigmaH2, ...) goes with BilatSigmaH.
const std::vector<SpatialParameter>& SpatialParameters();

// long edge / reference edge.
double LookScaleFactor(int width, int height, unsigned referenceEdge);

// A saved look's text with the spatial values (and the sigmas the engine
// stores with a look: history, results, frozen edges) multiplied by the
// factor's powers; every other byte as it was.
std::string ScaleLookText(const std::string& text, double factor);

// Scales the engine's current look: it is saved, scaled and applied again,
// so the picture is the one the scaled look gives. False with a reason when
// the look cannot be saved or applied.
bool ScaleLook(const EngineApi& api, double factor, std::string& why);

} // namespace quorvant
