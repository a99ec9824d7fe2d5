// The stages as data: the exported list a host reads, and the table the
// engine builds itself from, checked against the engine it builds.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TestSupport.h"
#include "framework/Process.h"
#include "framework/StageTable.h"
#include "image/Image.h"
#include "parameters/Parameter.h"
#include "session/Engine.h"

namespace {

std::vector<std::string> Results(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("= ", 0) == 0)
            lines.push_back(line.substr(2));
    return lines;
}

// What a host reads: every stage in flow order with its images, each of them
// one qvtGetImageViaCallback gives, and the getters' conventions.
TEST(StageList, TheLibraryListsEveryStageAndImageItHandsOut)
{
    const QuorvantTest::CommandRun run = QuorvantTest::RunCommand(
        {QUORVANT_ENGINES_HOST, QUORVANT_ENGINE_LIBRARY, "stages", QuorvantTest::PhotoPath("chelsea.png")});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> expected = {
        "load 1",
        "count 7",
        "stage 0 LoadProcess label 1 'Loading' group 1 ''",
        "image LoadProcess 0 Lab fetched 1 samples 405900",
        "image LoadProcess 1 none",
        "stage 1 BilateralProcess label 1 'Smoothing (bilateral)' group 1 'Bilat'",
        "image BilateralProcess 0 temp fetched 1 samples 405900",
        "image BilateralProcess 1 out fetched 1 samples 405900",
        "image BilateralProcess 2 none",
        "stage 2 DoGCSProcess label 1 'Edges: centre and surround blurs' group 1 'DoG'",
        "image DoGCSProcess 0 Center fetched 1 samples 135300",
        "image DoGCSProcess 1 Surround fetched 1 samples 135300",
        "image DoGCSProcess 2 none",
        "stage 3 DoGProcess label 1 'Edges (difference of Gaussians)' group 1 'DoG'",
        "image DoGProcess 0 Edges fetched 1 samples 135300",
        "image DoGProcess 1 none",
        "stage 4 SoftColorQuantizationProcess label 1 'Colour quantization' group 1 'Quant'",
        "image SoftColorQuantizationProcess 0 Quantized fetched 1 samples 405900",
        "image SoftColorQuantizationProcess 1 none",
        "stage 5 WarpSharpProcess label 1 'Warp sharpening' group 1 'WarpSharp'",
        "image WarpSharpProcess 0 Sharpened fetched 1 samples 405900",
        "image WarpSharpProcess 1 WarpMap fetched 1 samples 405900",
        "image WarpSharpProcess 2 none",
        "stage 6 CopyOutProcess label 1 'Final picture' group 1 ''",
        "image CopyOutProcess 0 Final fetched 1 samples 405900",
        "image CopyOutProcess 1 none",
        "stage 7 none",
        // Four bytes of "LoadProcess", no terminator, the fifth byte untouched.
        "cut 1 'Loadx' last 120",
        "filled 'Edges' tail 0",
        "unknown 0 0 0",
        "twins same 1 null 0",
    };
    EXPECT_EQ(Results(run.out), expected);
}

// The engine built from the table: each stage under its name with the
// table's images, and the links the table lists, in its order.
TEST(StageList, TheEngineIsWhatTheTableDeclares)
{
    QuorvantTest::CaptureOutput out;
    Quorvant::Engine engine;
    std::vector<std::vector<std::string>> inputs(Quorvant::kStageCount), outputs(Quorvant::kStageCount);
    for (const Quorvant::StageLink& link : Quorvant::kStageLinks) {
        outputs[link.from].push_back(Quorvant::kStageTable[link.to].name);
        inputs[link.to].push_back(Quorvant::kStageTable[link.from].name);
    }
    std::set<std::string> groups;
    for (std::size_t i = 0; i < Quorvant::kStageCount; ++i) {
        const Quorvant::StageDeclaration& declared = Quorvant::kStageTable[i];
        SCOPED_TRACE(declared.name);
        const Quorvant::Process* stage = Quorvant::FindProcess(declared.name);
        ASSERT_NE(stage, nullptr);
        std::vector<std::string> images, declaredImages;
        for (const Quorvant::Image* image : stage->images)
            images.push_back(image->name);
        for (std::size_t k = 0; k < Quorvant::StageImageCount(declared); ++k)
            declaredImages.push_back(declared.images[k].name);
        // The copy-out's one image is the final picture, made on request.
        if (i + 1 == Quorvant::kStageCount)
            EXPECT_TRUE(images.empty());
        else
            EXPECT_EQ(images, declaredImages);
        for (std::size_t k = 0; k < stage->images.size(); ++k)
            EXPECT_EQ(stage->images[k]->colorTag, declared.images[k].colorTag);
        std::vector<std::string> in, downstream;
        for (const Quorvant::Process* p : stage->inputs)
            in.push_back(p->name);
        for (const Quorvant::Process* p : stage->outputs)
            downstream.push_back(p->name);
        EXPECT_EQ(in, inputs[i]);
        EXPECT_EQ(downstream, outputs[i]);
        // Every parameter of the stage carries the stage's group as its prefix.
        for (const Quorvant::Parameter* p : stage->parameters)
            EXPECT_EQ(p->name.rfind(declared.parameterGroup, 0), 0u) << p->name;
    }
}

} // namespace
