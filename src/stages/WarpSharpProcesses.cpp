#include "stages/WarpSharpProcesses.h"

#include <cmath>

#include "kernels/color/PixelOps.h"
#include "platform/Diagnostics.h"
#include "platform/FixedDiagnostics.h"

namespace Quorvant {

namespace {
Image* FirstImage(const Process* stage) { return stage->images.empty() ? nullptr : stage->images[0]; }
} // namespace

constinit const WarpSharpParameterTable kWarpSharpParameters = {
    .blur = {"WarpSharpBlur", 0.04f,
             "Blurs the image to be sharpened by this amount before computing "
             "Warpfield (this enlarges the area of influence of edges on the warp).",
             0.0f, 1.0f},
    .strength = {"WarpSharpStrength", 0.001f,
                 "Amount by which warp-vector field is scaled. Larger values sharpen "
                 "more (negative values *unsharpen*)",
                 0.0f, 0.05f},
    .useOrlen = {"WarpSharpUseOrlen", false, "If true, use GPL Implementation of Orlen's Warpsharp Filter."},
};

// The parameters are declared with the members, before the images are made;
// making an image prints nothing, so the order does not show.
WarpSharpProcess::WarpSharpProcess()
    : Process("WarpSharpProcess"), blur_(Declare(this, kWarpSharpParameters.blur)),
      strength_(Declare(this, kWarpSharpParameters.strength)), useOrlen_(Declare(this, kWarpSharpParameters.useOrlen))
{
    CreateDeclaredImages();
    parameters = {blur_.get(), strength_.get(), useOrlen_.get()};
    warpMapDirty = true;
    sharpenedDirty = true;
}

WarpSharpProcess::~WarpSharpProcess() = default;

void WarpSharpProcess::Invalidate(Parameter* cause)
{
    if (!OwnsParameter(cause)) {
        // The stages above may now change the images a resampling still due
        // would read.
        if (sharpenedPending_) {
            sharpenedPending_ = false;
            sharpenedLost_ = true;
        }
        warpMapDirty = sharpenedDirty = true;
        Print("WarpSharpProcess::Invalidate: Will compute ALL from scratch (EXTERN)...\n");
    } else if (cause == blur_.get()) {
        warpMapDirty = sharpenedDirty = true;
        Print("WarpSharpProcess::Invalidate: Will compute ALL from scratch...\n");
    } else if (cause == strength_.get()) {
        sharpenedDirty = true;
        Print("WarpSharpProcess::Invalidate: Will compute sharpened image using existing warpmap...\n");
    }
    Process::Invalidate(cause);
}

bool WarpSharpProcess::Execute()
{
    Print("%-10s: Processing...\n", name.c_str());
    if (inputs.size() < 2 || !inputs[0] || !inputs[1]) {
        ReportFailure("inputs[0] && inputs[1]", Fixed::kWarpInputs);
        return false;
    }
    Image* first = FirstImage(inputs[0]);
    Image* second = FirstImage(inputs[1]);
    // The colours are the 3-channel image, looked for on the first input first.
    const bool firstIsColors = first && first->nChannels == 3;
    Image* colors = firstIsColors ? first : second;
    Image* edges = firstIsColors ? second : first;
    Image* sharpened = GetImage("Sharpened");
    Image* warpMap = GetImage("WarpMap");
    if (!colors || !sharpened || !edges || !warpMap) {
        ReportFailure("colors && sharpened && edges && warpmap", Fixed::kWarpImages);
        return false;
    }
    if (colors->nChannels != 3 || edges->nChannels != 1) {
        ReportFailure("colors->nChannels == 3 && edges->nChannels == 1", Fixed::kWarpChannels);
        return false;
    }

    const bool mergeEdges = inputs[0]->active;
    // Edges frozen on an earlier, smaller picture cannot darken this one: the
    // merge would read past the end of the edge image.
    if (mergeEdges && (edges->width < colors->width || edges->height < colors->height)) {
        ReportFailure("edges->width >= colors->width && edges->height >= colors->height", Fixed::kWarpEdgeSize);
        return false;
    }
    const float strength = strength_();
    if (std::fabs(strength) < 1.1920929e-7f) {
        Print("%-10s: Warp Strength too small to notice. Skipping...\n", name.c_str());
        // What this run leaves in "Sharpened" replaces a resampling still due.
        sharpenedPending_ = sharpenedLost_ = false;
        if (mergeEdges) {
            MergeLightness(*edges, *colors, *sharpened);
        } else {
            sharpened->ShareData(*colors);
        }
        return true;
    }

    // The merged lightness depends on the inputs alone: a strength-only
    // change keeps the blurred one of the last execution. The key guards
    // against a source that moved or changed shape without a foreign
    // invalidation.
    const MergeKey key = KeyOf(*colors, *edges, mergeEdges);
    bool lightnessBlurred = false;
    if (warpMapDirty || !(key == mergeKey_)) {
        // The merged lightness goes where the warp field blurs it, already
        // blurred along the rows on the way.
        if (mergeEdges) {
            MergeAndBlurLightness(*edges, *colors, blur_(), scratch_);
            lightnessBlurred = true;
        } else {
            ExtractChannel(scratch_.blurred, *colors);
        }
        mergeKey_ = key;
        warpMapDirty = sharpenedDirty = true;
    }
    colors_ = colors;
    edges_ = mergeEdges ? edges : nullptr;

    // A dirty warp map always comes with the lightness above, so the
    // lightness it blurs is the merge's.
    // On request the field is left in its blurred lightness (the stage's own
    // scratch, which only this function changes) until someone asks for it.
    if (warpMapDirty) {
        warpMap->ReshapeLike(*colors);
        if (!lightnessBlurred)
            BlurWarpLightness(blur_(), scratch_);
        mapPending_ = true;
        if (!onRequest_)
            CompleteWarpMap();
        warpMapDirty = false;
    }
    // A run that resamples nothing (a change of a parameter neither step
    // reads) leaves a resampling still due as it is.
    if (sharpenedDirty) {
        sharpenedPending_ = sharpenedLost_ = false;
        sharpened->ReshapeLike(*colors);
        // Left for later, the resampling reads the inputs' images when it is
        // asked for: a foreign invalidation before then gives it up.
        if (onRequest_) {
            sharpenedPending_ = true;
            pendingStrength_ = strength;
        } else {
            CompleteWarpMap();
            WarpImage(*sharpened, *warpMap, *colors, strength, edges_);
        }
        sharpenedDirty = false;
    }
    return true;
}

WarpSharpProcess::MergeKey WarpSharpProcess::KeyOf(const Image& colors, const Image& edges, bool mergeEdges)
{
    return {colors.data, mergeEdges ? edges.data : nullptr, colors.width, colors.height, mergeEdges};
}

bool WarpSharpProcess::SourcesIntact() const
{
    if (!colors_)
        return false;
    // The edges as they were checked: at least the colours' size.
    if (edges_ && (edges_->width < colors_->width || edges_->height < colors_->height))
        return false;
    return KeyOf(*colors_, edges_ ? *edges_ : *colors_, edges_ != nullptr) == mergeKey_;
}

void WarpSharpProcess::CompleteWarpMap()
{
    if (!mapPending_)
        return;
    if (Image* warpMap = GetImage("WarpMap"))
        WarpMapOfBlurred(*warpMap, scratch_.blurred);
    mapPending_ = false;
}

void WarpSharpProcess::SetSharpenedOnRequest(bool on)
{
    if (!on)
        CompleteImages();
    onRequest_ = on;
}

void WarpSharpProcess::CompleteImages()
{
    CompleteWarpMap();
    if (sharpenedPending_ && !SourcesIntact()) {
        sharpenedPending_ = false;
        sharpenedLost_ = true;
    }
    Image* sharpened = GetImage("Sharpened");
    if (sharpenedLost_) {
        // Nothing left to resample from: an empty image rather than one
        // that was never written.
        if (sharpened)
            sharpened->Release();
        sharpenedLost_ = false;
        return;
    }
    if (!sharpenedPending_)
        return;
    if (sharpened)
        WarpImage(*sharpened, *GetImage("WarpMap"), *colors_, pendingStrength_, edges_);
    sharpenedPending_ = false;
}

bool WarpSharpProcess::RenderBgrPicture(Image& picture)
{
    if (!sharpenedPending_ || !SourcesIntact())
        return false;
    WarpBlurredToBgr(picture, scratch_.blurred, *colors_, pendingStrength_, edges_);
    return true;
}

bool WarpSharpProcess::OnDeactivate(Parameter*)
{
    CompleteImages();
    return true;
}

} // namespace Quorvant
