#include "stages/DoGProcesses.h"

#include "kernels/gaussian/Filter1D.h"
#include "kernels/gaussian/GaussianPair.h"
#include "kernels/color/PixelOps.h"
#include "platform/Diagnostics.h"
#include "platform/FixedDiagnostics.h"
#include "stages/BilateralProcess.h"
#include "kernels/quantize/SoftThreshold.h"

namespace Quorvant {

namespace {
constexpr const char* kShowComment = "If active, have color in final image, else only have edges.";
} // namespace

constinit const DoGParameterTable kDoGParameters = {
    .sigma = {"DoGSigma", 2.0f, "Spatial scale of central receptive field.", 0.0f, 10.0f},
    .updateInput = {"DoGUpdateInput", true,
                    "If true use current bilat output to compute edges. Otherwise, use last computed values.",
                    ParamKind::activation},
    .show = {"DoGShow", true, kShowComment, ParamKind::activation},
    .fixAt = {"DoGFixAt", 0u, "At which bilateral iteration to fix the DoG input.", 0u, 4294967295u},
    .scaleSurround = {"DoGScaleSurround", 0.98125f,
                      "Multiply surround field by this value before subtraction with center", 0.88125f, 1.08125f},
    .blackValue = {"DoGBlackValue", 0.2f, "The darkest value returned by soft threshold", 0.0f, 1.0f},
    .whiteValue = {"DoGWhiteValue", 1.0f, "The brightest value returned by soft threshold", 0.0f, 1.0f},
    .zero = {"DoGZero", 0.0f, "Increasing this will cause dark regions of the image to appear in the edge image.",
             -1.0f, 1.05f},
    .softness = {"DoGSoftness", 0.6f, "Softens the edges.  Negative values will invert the edge image.", -2.0f, 2.0f},
};

DoGCSProcess::DoGCSProcess()
    : Process("DoGCSProcess"), sigma_(Declare(this, kDoGParameters.sigma)),
      updateInput_(Declare(this, kDoGParameters.updateInput)), show_(Declare(this, kDoGParameters.show)),
      fixAt_(Declare(nullptr, kDoGParameters.fixAt))
{
    parameters = {sigma_.get(), updateInput_.get(), show_.get(), fixAt_.get()};
    CreateDeclaredImages();
}

DoGCSProcess::~DoGCSProcess() = default;

bool DoGCSProcess::OnDeactivate(Parameter* cause)
{
    if (cause == updateInput_.get()) {
        // Remember the iteration the input is frozen at.
        const auto iterations = FindDeclared(kBilateralParameters.iterations);
        fixAt_.Set(iterations ? (*iterations)() : 0u, true);
    }
    return true;
}

bool DoGCSProcess::OnActivate(Parameter* cause)
{
    if (cause == updateInput_.get())
        fixAt_.Set(0u, true);
    if (show_() && updateInput_())
        return true;
    active = false;
    return false;
}

void DoGCSProcess::OnPassOver()
{
    const Image* src = inputs.empty() ? nullptr : inputs[0]->GetImage("out");
    const Image* center = GetImage("Center");
    if (!src || src->nChannels != 3 || (center->width == src->width && center->height == src->height))
        return;
    Execute();
}

void DoGCSProcess::RecordSource(float sigma)
{
    source_ = EdgeSource{};
    source_.known = true;
    source_.sigma = sigma;
    if (const auto* bilateral = dynamic_cast<const BilateralProcess*>(inputs[0])) {
        source_.results = bilateral->ResultSigmas();
        for (const Process* picture : bilateral->inputs)
            for (const Parameter* p : picture->parameters)
                source_.picture.push_back({p->name, p->value, p->type});
    }
}

bool DoGCSProcess::Execute()
{
    Print("%-10s: Processing...\n", name.c_str());
    const Image* src = inputs.empty() ? nullptr : inputs[0]->GetImage("out");
    if (!src || src->nChannels != 3) {
        ReportFailure("src && src->nChannels == 3", Fixed::kCentreSurroundInput);
        return false;
    }
    Image& center = *GetImage("Center");
    Image& surround = *GetImage("Surround");
    center.Allocate(Image::t_float, 1, src->width, src->height, nullptr);
    surround.ReshapeLike(center);

    // Both blurs in one sweep; the lines tell of them in the order of the
    // separate passes they stand for.
    const float sigma = sigma_();
    centreFilter_.Prepare(sigma);
    surroundFilter_.Prepare(sigma * 1.6f);
    BlurCentreSurround(*src, centreFilter_, surroundFilter_, center, surround, scratch_);
    RecordSource(sigma);
    centreFilter_.PrintLine();
    Print("DoGCSProcess::Execute: Computed Center\n");
    surroundFilter_.PrintLine();
    Print("DoGCSProcess::Execute: Computed Surround\n");
    return true;
}

DoGProcess::DoGProcess()
    : Process("DoGProcess"), scaleSurround_(Declare(this, kDoGParameters.scaleSurround)),
      blackValue_(Declare(this, kDoGParameters.blackValue)), whiteValue_(Declare(this, kDoGParameters.whiteValue)),
      zero_(Declare(this, kDoGParameters.zero)), softness_(Declare(this, kDoGParameters.softness)),
      show_(Declare(this, kDoGParameters.show))
{
    parameters = {scaleSurround_.get(), blackValue_.get(), whiteValue_.get(),
                  zero_.get(),          softness_.get(),   show_.get()};
    CreateDeclaredImages();
}

DoGProcess::~DoGProcess() = default;

void DoGProcess::OnPassOver()
{
    const Image* center = inputs.empty() ? nullptr : inputs[0]->GetImage("Center");
    const Image* edges = GetImage("Edges");
    if (!center || (edges->width == center->width && edges->height == center->height && edges->nChannels == 1))
        return;
    OnDeactivate(nullptr);
}

bool DoGProcess::OnDeactivate(Parameter*)
{
    Image& edges = *GetImage("Edges");
    edges.ReshapeLike(*inputs[0]->GetImage("Center"));
    const float white = whiteValue_() * 100.0f;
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
        ReportFailure("center && surround && edges", Fixed::kDoGImages);
        return false;
    }
    const float white = whiteValue_();
    const float black = blackValue_();
    const float softness = softness_();
    const float zero = zero_();
    const float scale = scaleSurround_();
    SoftThreshold(*edges, *center, *surround, scale, zero, softness, black, white);
    return true;
}

} // namespace Quorvant
