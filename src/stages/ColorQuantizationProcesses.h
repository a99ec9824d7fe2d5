#pragma once
// The soft colour quantization stage: "Quantized" is the bilateral result
// with its lightness softly banded (or the result itself, as a view, when
// QuantActive is false, or plain white while the stage is switched off).
#include "framework/Process.h"
#include "parameters/Param.h"

namespace Quorvant {

// The stage's parameters (defined at the top of ColorQuantizationProcesses.cpp).
struct QuantizationParameterTable {
    // Created by the stage in this order.
    ParameterDeclaration<std::uint32_t> levels;
    ParameterDeclaration<float> sobel;
    ParameterDeclaration<float> min;
    ParameterDeclaration<float> range;
    ParameterDeclaration<bool> active;
    ParameterDeclaration<bool> colorShow;

    template <typename Visit>
    void ForEachCreated(Visit&& visit) const
    {
        visit(levels);
        visit(sobel);
        visit(min);
        visit(range);
        visit(active);
        visit(colorShow);
    }
};
extern const QuantizationParameterTable kQuantizationParameters;

class SoftColorQuantizationProcess : public Process {
public:
    SoftColorQuantizationProcess();
    ~SoftColorQuantizationProcess() override;

    // "Quantized" becomes white Lab (100, 0, 0) of the input's shape.
    bool OnDeactivate(Parameter* cause) override;
    // While switched off, the white placeholder follows the input's size, so a
    // new picture of another size does not keep the old picture's shape.
    void OnPassOver() override;
    bool Execute() override;

private:
    // Declared in creation order, which fixes the load lines.
    Param<std::uint32_t> levels_;
    Param<float> sobel_;
    Param<float> min_;
    Param<float> range_;
    Param<bool> active_;
    Param<bool> colorShow_;
};

} // namespace Quorvant
