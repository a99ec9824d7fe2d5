#include "Stages.h"

#include "EngineApi.h"

namespace quorvant {

namespace {

// A name from one of the engine's list getters; empty past the end.
template <typename Get>
std::string Name(Get get)
{
    char buffer[256] = {};
    if (!get(buffer, static_cast<int>(sizeof buffer - 1)))
        return "";
    return buffer;
}

} // namespace

std::vector<StageInfo> ListStages(const EngineApi& api)
{
    std::vector<StageInfo> stages;
    const int count = api.qvtGetStageCount();
    for (int i = 0; i < count; ++i) {
        StageInfo stage;
        stage.name = Name([&](char* b, int n) { return api.qvtGetStageName(static_cast<unsigned>(i), b, n); });
        if (stage.name.empty())
            break;
        for (unsigned k = 0;; ++k) {
            std::string image =
                Name([&](char* b, int n) { return api.qvtGetStageImageName(stage.name.c_str(), k, b, n); });
            if (image.empty())
                break;
            stage.images.push_back(std::move(image));
        }
        stages.push_back(std::move(stage));
    }
    return stages;
}

bool IsStage(const EngineApi& api, const std::string& name)
{
    for (const StageInfo& s : ListStages(api))
        if (name == s.name)
            return true;
    return false;
}

std::string StageNameList(const EngineApi& api)
{
    std::string text;
    for (const StageInfo& s : ListStages(api))
        text += (text.empty() ? "" : ", ") + s.name;
    return text;
}

} // namespace quorvant
