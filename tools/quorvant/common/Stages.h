#pragma once
// The engine's stages by name, as its library lists them, for --stage, its
// checks, --list-stages and the help.
#include <string>
#include <vector>

namespace quorvant {

struct EngineApi;

struct StageInfo {
    std::string name;
    std::vector<std::string> images; // the stage's images by index
};

// The stages in the order the pictures flow through them.
std::vector<StageInfo> ListStages(const EngineApi& api);

// True for the name of one of the stages (exact, as the engine spells it).
bool IsStage(const EngineApi& api, const std::string& name);

// "LoadProcess, BilateralProcess, ..." for messages.
std::string StageNameList(const EngineApi& api);

} // namespace quorvant
