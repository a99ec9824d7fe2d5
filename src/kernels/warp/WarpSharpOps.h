#pragma once
// The two whole-image steps of warp sharpening: the warp field (the Sobel
// gradient of the blurred lightness) and the resampling of a picture from
// positions pushed along that field.
#include "image/Image.h"
#include "kernels/gaussian/Filter1D.h"

namespace Quorvant {

// Scratch images and the Gaussian for ComputeWarpMap, kept by the caller so
// that repeated computations of the same size reuse their buffers.
struct WarpMapScratch {
    Image blurred{"WarpLumimage1", ct_rgb};
    Image pass{"WarpLumimage2", ct_rgb};
    Filter1D filter;
};

// map becomes a 3-channel float image of merged's size holding, per pixel,
// the unnormalised Sobel gradient (gx, gy, 0) of merged's lightness blurred
// with a Gaussian of the given sigma. The first and last columns and rows
// repeat their inner neighbours. A picture with fewer than 3 rows or columns
// has no pixel with a full neighbourhood, and its field is zero everywhere.
void ComputeWarpMap(Image& map, const Image& merged, float sigma, WarpMapScratch& scratch);
// Its steps after the lightness is taken out into scratch.blurred (as
// ExtractChannel does): scratch.blurred blurred in place, and the field of a
// blurred lightness.
void BlurWarpLightness(float sigma, WarpMapScratch& scratch);
void WarpMapOfBlurred(Image& map, const Image& blurred);
// The lightness of MergeLightness's merge taken out into scratch.blurred and
// blurred as BlurWarpLightness blurs it, in one pass over the rows for the
// merge and the blur along them: each row's merged lightness is made from
// the edges and the picture and blurred while it is in the cache, so neither
// the merged picture nor the unblurred lightness is stored; the blur down
// the columns follows. scratch.blurred ends as those calls leave it.
void MergeAndBlurLightness(const Image& edges, const Image& picture, float sigma, WarpMapScratch& scratch);

// dst (already merged's shape) = merged resampled bilinearly at
// (x, y) + strength * (gx, gy), the position clamped to 0 .. size - 1.6 so
// that its right and lower neighbours exist. Along a dimension of size 1 the
// position stays at 0 and the single pixel is its own neighbour. With edges
// (at least merged's size), merged is the picture before MergeLightness: the
// resampling reads the merge of the two as it goes, with the bits it would
// read from the merged picture.
void WarpImage(Image& dst, const Image& map, const Image& merged, float strength, const Image* edges = nullptr);
// The 8-bit blue, green, red picture of what WarpImage would write with the
// field WarpMapOfBlurred makes of blurred, row by row: each row's field and
// resampled floats go through the stack, so neither the float picture nor
// the field is stored. picture becomes what ConvertLabToBgr gives for
// WarpImage's result, byte for byte.
void WarpBlurredToBgr(Image& picture, const Image& blurred, const Image& merged, float strength,
                      const Image* edges = nullptr);

} // namespace Quorvant
