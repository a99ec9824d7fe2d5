#pragma once
// Whole-image pixel operations shared by the stages and the output paths:
// fill, channel extraction, byte scaling, display conversion, the 8-bit
// blue-green-red <-> Lab conversions and lightness modulation by an edge
// image. Each runs its rows through the kernel table on the worker threads.
#include "image/Image.h"

namespace Quorvant {

// Every pixel gets value[0..2] (value[0] alone for 1 channel); byte images take
// the values truncated and clamped to 0..255.
void Fill(Image& image, const float value[3]);
// dst becomes channel 0 of src, tagged ct_lightness for Lab sources, ct_single
// otherwise. Throws std::runtime_error for byte sources (after reshaping dst).
void ExtractChannel(Image& dst, const Image& src);
// dst becomes src's samples times 255 as bytes (truncated, clamped).
void ScaleToBytes(Image& dst, const Image& src);
// dst becomes lightness samples (0..100) as grey bytes, 100 giving 255, with
// src's channel count and colour tag.
void LightnessToBytes(Image& dst, const Image& src);
// dst becomes a 3-channel blue-green-red picture (ct_rgb) of src's size, grey
// with the lightness of src (one float a pixel) rendered as LightnessToBytes does.
void LightnessToGreyPicture(Image& dst, const Image& src);
// dst becomes an 8-bit image for display, chosen by src's colour tag
// (a view of src when it already is 8-bit colour; lightness as grey). Byte images tagged as Lab
// or lightness, and unknown tags, leave dst as it is.
void MakeDisplayImage(const Image& src, Image& dst);
// 3-channel bytes (blue, green, red) -> 3-channel float Lab.
void ConvertBgrToLab(const Image& src, Image& dst);
// 3-channel float Lab -> 3-channel bytes (blue, green, red).
void ConvertLabToBgr(const Image& src, Image& dst);
// L <- E * L * 0.01 for every pixel of picture; a and b are untouched.
void MultiplyLightness(const Image& edges, Image& picture);
// dst becomes a copy of src (shape, colour tag and bytes, as CopyFrom gives),
// the rows copied on the worker threads.
void CopyImage(Image& dst, const Image& src);
// dst becomes a copy of the float picture with L <- E * L * 0.01, row by row
// on the worker threads; the same values as CopyFrom then MultiplyLightness.
void MergeLightness(const Image& edges, const Image& picture, Image& dst);

// Float to byte: truncation toward zero, then clamping to 0..255.
inline unsigned char ToByte(float v)
{
    // Everything below 1 (negatives and NaN included) is 0, everything from
    // 255 up is 255. Comparing before the conversion keeps out-of-range
    // floats away from the integer cast.
    if (!(v >= 1.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<unsigned char>(v);
}

} // namespace Quorvant
