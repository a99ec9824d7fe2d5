#pragma once
// The engine's stages as data: each stage's name, the images it keeps, the
// name prefix its parameters share and a label for people, and the links of
// the graph. The engine makes its stages and links them from these tables,
// each stage makes its images from its entry, and the exported stage list
// reads them; to add a stage, add it here (see ARCHITECTURE.md).
#include <array>
#include <cstddef>

#include "image/Image.h"

namespace Quorvant {

struct StageImage {
    const char* name = nullptr; // null: no image in this place
    ColorTag colorTag = ct_rgb;
};

constexpr std::size_t kMaxStageImages = 2;

struct StageDeclaration {
    const char* name;
    // Where the engine makes it among the others: where stages share a
    // parameter, the first to ask for it gives it its description.
    std::size_t creation;
    // The images it keeps, by index. The copy-out keeps none of its own: its
    // one image is the final picture, made on request from the warp stage's.
    std::array<StageImage, kMaxStageImages> images;
    // The prefix of its parameters' names ("" where they have none).
    const char* parameterGroup;
    const char* label;
};

// In the order the pictures flow through them.
inline constexpr std::array<StageDeclaration, 7> kStageTable = {{
    {"LoadProcess", 0, {{{"Lab", ct_lab}}}, "", "Loading"},
    {"BilateralProcess", 3, {{{"temp", ct_lab}, {"out", ct_lab}}}, "Bilat", "Smoothing (bilateral)"},
    {"DoGCSProcess",
     2,
     {{{"Center", ct_lightness}, {"Surround", ct_lightness}}},
     "DoG",
     "Edges: centre and surround blurs"},
    {"DoGProcess", 1, {{{"Edges", ct_lightness}}}, "DoG", "Edges (difference of Gaussians)"},
    {"SoftColorQuantizationProcess", 4, {{{"Quantized", ct_lab}}}, "Quant", "Colour quantization"},
    {"WarpSharpProcess", 5, {{{"Sharpened", ct_lab}, {"WarpMap", ct_rgb}}}, "WarpSharp", "Warp sharpening"},
    {"CopyOutProcess", 6, {{{"Final", ct_rgb}}}, "", "Final picture"},
}};

constexpr std::size_t kStageCount = kStageTable.size();

// One link, upstream to downstream, by table index.
struct StageLink {
    std::size_t from;
    std::size_t to;
};

// The links in the order they are made, which fixes the lists the validation
// walks: the smoothing feeds the edges first and the banding second, and the
// warp stage takes the edges as its first input and the colours as its second.
inline constexpr std::array<StageLink, 7> kStageLinks = {{
    {0, 1}, // load -> smoothing
    {1, 2}, // smoothing -> centre and surround
    {2, 3}, // centre and surround -> edges
    {3, 5}, // edges -> warp
    {5, 6}, // warp -> copy-out
    {1, 4}, // smoothing -> banding
    {4, 5}, // banding -> warp
}};

// The entry of the stage with that name, or null.
const StageDeclaration* FindStageDeclaration(const char* name);
// The number of images of an entry.
std::size_t StageImageCount(const StageDeclaration& stage);

} // namespace Quorvant
