#pragma once
// The merge and warp-sharpen stage: darkens the colours by the edge image
// and resamples the merged picture along the gradient of its blurred
// lightness into "Sharpened". The merged picture is never stored: the blur
// and the resampling read the colours and the edges and merge each sample as
// they go. The warp field is kept in "WarpMap", and two dirty flags say which
// of the two steps a change makes necessary.
#include <cstdint>

#include "framework/Process.h"
#include "image/Image.h"
#include "parameters/Param.h"
#include "kernels/warp/WarpSharpOps.h"

namespace Quorvant {

// The stage's parameters (defined at the top of WarpSharpProcesses.cpp).
struct WarpSharpParameterTable {
    // Created by the stage in this order.
    ParameterDeclaration<float> blur;
    ParameterDeclaration<float> strength;
    ParameterDeclaration<bool> useOrlen; // kept for look files; nothing reads it

    template <typename Visit>
    void ForEachCreated(Visit&& visit) const
    {
        visit(blur);
        visit(strength);
        visit(useOrlen);
    }
};
extern const WarpSharpParameterTable kWarpSharpParameters;

class WarpSharpProcess : public Process {
public:
    bool warpMapDirty = true;   // recompute the warp field (and resample) on the next Execute
    bool sharpenedDirty = true; // resample "Sharpened" on the next Execute

    WarpSharpProcess();
    ~WarpSharpProcess() override;

    // WarpSharpBlur or any foreign cause: both steps; WarpSharpStrength: the
    // resampling only; any other own parameter: neither.
    void Invalidate(Parameter* cause) override;
    bool Execute() override;

    // With on, an Execute leaves "WarpMap" and "Sharpened" to be computed
    // when they are asked for: the copy-out takes the 8-bit picture straight
    // from the resampling, with the field made row by row from the blurred
    // lightness (RenderBgrPicture), and CompleteImages computes both images
    // for anyone who asks for the stage's images.
    // The engine turns it on, since every way its hosts reach a stage's
    // images completes them; off (as made) every Execute computes it.
    void SetSharpenedOnRequest(bool on);
    void CompleteImages() override;
    bool RenderBgrPicture(Image& picture) override;
    // An inactive stage is not executed while the stages above change their
    // images: what is still due is computed from them first.
    bool OnDeactivate(Parameter* cause) override;

private:
    void CompleteWarpMap();

    // What the blurred lightness was computed from, and what a resampling
    // still due reads; equal keys and no dirty warp map mean the lightness in
    // scratch_ is that of the merge of the current inputs.
    struct MergeKey {
        const unsigned char* colors = nullptr;
        const unsigned char* edges = nullptr;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool mergeEdges = false;
        bool operator==(const MergeKey&) const = default;
    };
    static MergeKey KeyOf(const Image& colors, const Image& edges, bool mergeEdges);
    // Whether the images a resampling still due reads are those it was left
    // with and unchanged since.
    bool SourcesIntact() const;

    MergeKey mergeKey_;
    WarpMapScratch scratch_;
    // The images a resampling reads: the colours, and the edges merged into
    // them (null when the edge stage is inactive).
    const Image* colors_ = nullptr;
    const Image* edges_ = nullptr;
    // "Sharpened" still to be resampled with this strength from colors_,
    // edges_ and "WarpMap", which only Execute changes.
    bool onRequest_ = false;
    bool sharpenedPending_ = false;
    // A resampling was still due when the stages above were invalidated: the
    // images it would read may have changed, so "Sharpened" is given up
    // (emptied when asked for) until the next Execute.
    bool sharpenedLost_ = false;
    // "WarpMap" still to be computed from the blurred lightness in scratch_.
    bool mapPending_ = false;
    float pendingStrength_ = 0.0f;
    // Declared in creation order, which fixes the load lines.
    Param<float> blur_;
    Param<float> strength_;
    Param<bool> useOrlen_;
};

} // namespace Quorvant
