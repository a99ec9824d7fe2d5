#include "Stages.h"

namespace quorvant {

const std::vector<StageInfo>& Stages()
{
    static const std::vector<StageInfo> kStages = {
        {"LoadProcess", {"Lab"}},
        {"BilateralProcess", {"temp", "out"}},
        {"DoGCSProcess", {"Center", "Surround"}},
        {"DoGProcess", {"Edges"}},
        {"SoftColorQuantizationProcess", {"Quantized"}},
        {"WarpSharpProcess", {"Sharpened", "WarpMap"}},
        {"CopyOutProcess", {}},
    };
    return kStages;
}

bool IsStage(const std::string& name)
{
    for (const StageInfo& s : Stages())
        if (name == s.name)
            return true;
    return false;
}

std::string StageNameList()
{
    std::string text;
    for (const StageInfo& s : Stages())
        text += (text.empty() ? "" : ", ") + std::string(s.name);
    return text;
}

} // namespace quorvant
