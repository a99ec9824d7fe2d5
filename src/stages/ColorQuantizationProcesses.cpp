#include "stages/ColorQuantizationProcesses.h"

#include "image/Image.h"
#include "kernels/PixelOps.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"
#include "kernels/SoftQuantize.h"

namespace Quorvant {

namespace {
const char* const kSourceFile = ".\\ColorQuantizationProcesses";
}

SoftColorQuantizationProcess::SoftColorQuantizationProcess() : Process("SoftColorQuantizationProcess")
{
    images.push_back(new Image("Quantized", ct_lab));
    parameters.push_back(AddUintParameter(this, "QuantLevels", 8u, "Number of quantization Bins.", 2u, 20u));
    parameters.push_back(AddFloatParameter(this, "QuantSobel", 4.0f, "Sharpness of the Quantization.", 0.0f, 400.0f));
    parameters.push_back(AddFloatParameter(this, "QuantMin", 3.0f, "Lower Sharpness value.", 0.0f, 10.0f));
    parameters.push_back(
        AddFloatParameter(this, "QuantRange", 2.0f, "Sharpness value Range (Min ... Min+Range).", 0.5f, 10.0f));
    parameters.push_back(AddBoolParameter(this, "QuantActive", true, "If true, quantize image, otherwise don't."));
    parameters.push_back(AddActivationParameter(this, "QuantColorShow",
                                                "If active, have color in final image, else only have edges."));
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
        ReportFailure("inputs[0]", kSourceFile, 62);
        return false;
    }
    const Image* src = inputs[0]->GetImage("out");
    if (!src || src->nChannels != 3 || src->format != Image::t_float) {
        ReportFailure("src && src->nChannels == 3 && src->format == Image::t_float", kSourceFile, 65);
        return false;
    }
    Image* quantized = GetImage("Quantized");
    if (!quantized) {
        ReportFailure("quantized", kSourceFile, 68);
        return false;
    }

    if (GetParameter("QuantActive")->value.AsBool()) {
        quantized->ReshapeLike(*src);
        const float low = GetParameter("QuantMin")->value.AsFloat();
        const float range = GetParameter("QuantRange")->value.AsFloat();
        const float sobel = GetParameter("QuantSobel")->value.AsFloat();
        const std::uint32_t levels = GetParameter("QuantLevels")->value.AsUint();
        SoftQuantize(*quantized, *src, levels, sobel, low, low + range);
    } else {
        quantized->ShareData(*src); // a view: the input's values, no copy
    }
    return true;
}

} // namespace Quorvant
