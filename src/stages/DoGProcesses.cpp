#include "stages/DoGProcesses.h"

#include "kernels/Filter1D.h"
#include "kernels/PixelOps.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"
#include "kernels/SoftThreshold.h"

namespace Quorvant {

namespace {
const char* const kSourceFile = ".\\DoGProcesses";
const char* const kShowComment = "If active, have color in final image, else only have edges.";
const char* const kUpdateInput = "DoGUpdateInput";

bool IsUpdateInput(const Parameter* cause) { return cause && cause->name == kUpdateInput; }
} // namespace

DoGCSProcess::DoGCSProcess() : Process("DoGCSProcess")
{
    parameters.push_back(AddFloatParameter(this, "DoGSigma", 2.0f, "Spatial scale of central receptive field.",
                                           0.0f, 10.0f));
    parameters.push_back(AddActivationParameter(
        this, kUpdateInput,
        "If true use current bilat output to compute edges. Otherwise, use last computed values."));
    parameters.push_back(AddActivationParameter(this, "DoGShow", kShowComment));
    parameters.push_back(AddUintParameter(nullptr, "DoGFixAt", 0u,
                                          "At which bilateral iteration to fix the DoG input.", 0u, 4294967295u));
    images.push_back(new Image("Center", ct_lightness));
    images.push_back(new Image("Surround", ct_lightness));
}

DoGCSProcess::~DoGCSProcess() = default;

bool DoGCSProcess::OnDeactivate(Parameter* cause)
{
    if (IsUpdateInput(cause)) {
        // Remember the iteration the input is frozen at.
        const Parameter* iterations = FindParameter("BilatIterations");
        GetParameter("DoGFixAt")->SetUint(iterations ? iterations->value.AsUint() : 0u, true);
    }
    return true;
}

bool DoGCSProcess::OnActivate(Parameter* cause)
{
    if (IsUpdateInput(cause))
        GetParameter("DoGFixAt")->SetUint(0u, true);
    if (GetParameter("DoGShow")->value.AsBool() && GetParameter(kUpdateInput)->value.AsBool())
        return true;
    active = false;
    return false;
}

bool DoGCSProcess::Execute()
{
    Print("%-10s: Processing...\n", name.c_str());
    const Image* src = inputs.empty() ? nullptr : inputs[0]->GetImage("out");
    if (!src || src->nChannels != 3) {
        ReportFailure("src && src->nChannels == 3", kSourceFile, 148);
        return false;
    }
    Image& center = *GetImage("Center");
    Image& surround = *GetImage("Surround");
    center.Allocate(Image::t_float, 1, src->width, src->height, nullptr);
    surround.ReshapeLike(center);
    pass_.ReshapeLike(center);

    const float sigma = GetParameter("DoGSigma")->value.AsFloat();
    Filter1D filter;
    filter.SetSigma(sigma);
    filter.Convolve(*src, pass_, Axis::Horizontal);
    filter.Convolve(pass_, center, Axis::Vertical);
    Print("DoGCSProcess::Execute: Computed Center\n");

    filter.SetSigma(sigma * 1.6f);
    filter.Convolve(*src, pass_, Axis::Horizontal);
    filter.Convolve(pass_, surround, Axis::Vertical);
    Print("DoGCSProcess::Execute: Computed Surround\n");
    filter.Release();
    return true;
}

DoGProcess::DoGProcess() : Process("DoGProcess")
{
    parameters.push_back(AddFloatParameter(this, "DoGScaleSurround", 0.98125f,
                                           "Multiply surround field by this value before subtraction with center",
                                           0.88125f, 1.08125f));
    parameters.push_back(
        AddFloatParameter(this, "DoGBlackValue", 0.2f, "The darkest value returned by soft threshold", 0.0f, 1.0f));
    parameters.push_back(AddFloatParameter(this, "DoGWhiteValue", 1.0f,
                                           "The brightest value returned by soft threshold", 0.0f, 1.0f));
    parameters.push_back(AddFloatParameter(
        this, "DoGZero", 0.0f, "Increasing this will cause dark regions of the image to appear in the edge image.",
        -1.0f, 1.05f));
    parameters.push_back(AddFloatParameter(this, "DoGSoftness", 0.6f,
                                           "Softens the edges.  Negative values will invert the edge image.", -2.0f,
                                           2.0f));
    parameters.push_back(AddActivationParameter(this, "DoGShow", kShowComment));
    images.push_back(new Image("Edges", ct_lightness));
}

DoGProcess::~DoGProcess() = default;

bool DoGProcess::OnDeactivate(Parameter*)
{
    Image& edges = *GetImage("Edges");
    edges.ReshapeLike(*inputs[0]->GetImage("Center"));
    const float white = GetParameter("DoGWhiteValue")->value.AsFloat() * 100.0f;
    const float fill[3] = {white, white, white};
    Fill(edges, fill);
    return true;
}

bool DoGProcess::Execute()
{
    Print("%-10s: Processing...\n", name.c_str());
    const Image* center = inputs.empty() ? nullptr : inputs[0]->GetImage("Center");
    const Image* surround = inputs.empty() ? nullptr : inputs[0]->GetImage("Surround");
    Image* edges = GetImage("Edges");
    if (!center || !surround || !edges) {
        ReportFailure("center && surround && edges", kSourceFile, 77);
        return false;
    }
    const float white = GetParameter("DoGWhiteValue")->value.AsFloat();
    const float black = GetParameter("DoGBlackValue")->value.AsFloat();
    const float softness = GetParameter("DoGSoftness")->value.AsFloat();
    const float zero = GetParameter("DoGZero")->value.AsFloat();
    const float scale = GetParameter("DoGScaleSurround")->value.AsFloat();
    SoftThreshold(*edges, *center, *surround, scale, zero, softness, black, white);
    return true;
}

} // namespace Quorvant
