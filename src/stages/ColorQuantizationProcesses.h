#pragma once
// The soft colour quantization stage: "Quantized" is the bilateral result
// with its lightness softly banded (or the result itself, as a view, when
// QuantActive is false, or plain white while the stage is switched off).
#include "framework/Process.h"

namespace Quorvant {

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
};

} // namespace Quorvant
