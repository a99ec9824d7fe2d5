#include "stages/ColorQuantizationProcesses.h"

#include "image/Image.h"
#include "kernels/color/PixelOps.h"
#include "platform/Diagnostics.h"
#include "platform/FixedDiagnostics.h"
#include "kernels/quantize/SoftQuantize.h"

namespace Quorvant {

namespace {}

constinit const QuantizationParameterTable kQuantizationParameters = {
    .levels = {"QuantLevels", 8u, "Number of quantization Bins.", 2u, 20u},
    .sobel = {"QuantSobel", 4.0f, "Sharpness of the Quantization.", 0.0f, 400.0f},
    .min = {"QuantMin", 3.0f, "Lower Sharpness value.", 0.0f, 10.0f},
    .range = {"QuantRange", 2.0f, "Sharpness value Range (Min ... Min+Range).", 0.5f, 10.0f},
    .active = {"QuantActive", true, "If true, quantize image, otherwise don't."},
    .colorShow = {"QuantColorShow", true, "If active, have color in final image, else only have edges.",
                  ParamKind::activation},
};

// The parameters are declared with the members, before the image is made;
// making an image prints nothing, so the order does not show.
SoftColorQuantizationProcess::SoftColorQuantizationProcess()
    : Process("SoftColorQuantizationProcess"), levels_(Declare(this, kQuantizationParameters.levels)),
      sobel_(Declare(this, kQuantizationParameters.sobel)), min_(Declare(this, kQuantizationParameters.min)),
      range_(Declare(this, kQuantizationParameters.range)), active_(Declare(this, kQuantizationParameters.active)),
      colorShow_(Declare(this, kQuantizationParameters.colorShow))
{
    CreateDeclaredImages();
    parameters = {levels_.get(), sobel_.get(), min_.get(), range_.get(), active_.get(), colorShow_.get()};
}

SoftColorQuantizationProcess::~SoftColorQuantizationProcess() = default;

namespace {
void MakeWhite(Image& quantized, const Image& shape)
{
    quantized.ReshapeLike(shape);
    const float white[3] = {100.0f, 0.0f, 0.0f};
    Fill(quantized, white);
}
} // namespace

bool SoftColorQuantizationProcess::OnDeactivate(Parameter*)
{
    Print("%-10s: Deactivating, making empty output image...\n", name.c_str());
    MakeWhite(*GetImage("Quantized"), *inputs[0]->GetImage("out"));
    return true;
}

void SoftColorQuantizationProcess::OnPassOver()
{
    Image* quantized = GetImage("Quantized");
    const Image* src = inputs.empty() ? nullptr : inputs[0]->GetImage("out");
    if (!quantized || !src || (quantized->width == src->width && quantized->height == src->height))
        return;
    MakeWhite(*quantized, *src);
}

bool SoftColorQuantizationProcess::Execute()
{
    Print("%-10s: Processing...\n", name.c_str());
    if (inputs.empty() || !inputs[0]) {
        ReportFailure("inputs[0]", Fixed::kQuantizationInput);
        return false;
    }
    const Image* src = inputs[0]->GetImage("out");
    if (!src || src->nChannels != 3 || src->format != Image::t_float) {
        ReportFailure("src && src->nChannels == 3 && src->format == Image::t_float", Fixed::kQuantizationSource);
        return false;
    }
    Image* quantized = GetImage("Quantized");
    if (!quantized) {
        ReportFailure("quantized", Fixed::kQuantizationImage);
        return false;
    }

    if (active_()) {
        quantized->ReshapeLike(*src);
        const float low = min_();
        const float range = range_();
        const float sobel = sobel_();
        const std::uint32_t levels = levels_();
        SoftQuantize(*quantized, *src, levels, sobel, low, low + range);
    } else {
        quantized->ShareData(*src); // a view: the input's values, no copy
    }
    return true;
}

} // namespace Quorvant
