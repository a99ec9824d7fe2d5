#pragma once
// The engine's stages by name, for --stage, its checks and the help.
#include <string>
#include <vector>

namespace quorvant {

struct StageInfo {
    const char* name;
    std::vector<const char*> images; // the stage's images by index
};

// The seven stages in the order the pictures flow through them.
const std::vector<StageInfo>& Stages();

// True for the name of one of the stages (exact, as the engine spells it).
bool IsStage(const std::string& name);

// "LoadProcess, BilateralProcess, ..." for messages.
std::string StageNameList();

} // namespace quorvant
