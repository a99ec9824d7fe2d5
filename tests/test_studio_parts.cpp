// The parts of `quorvant studio` that work without a browser: reading which
// stages ran from the engine's diagnostics, the view size of large photos,
// the BMP files the page is sent, look files as the studio scales them, and
// the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "StudioEngineOutput.h"
#include "StudioLook.h"
#include "StudioOptions.h"
#include "StudioPictures.h"

using namespace quorvant;

TEST(StudioEngineOutput, ReadsOnlyTheLinesOfFinishedExecutions)
{
    struct Case {
        const char* line;
        bool matches;
        const char* stage;
        bool succeeded;
    };
    const Case cases[] = {
        {"LoadProcess->Validate: Executing ... SUCCEEDED", true, "LoadProcess", true},
        {"WarpSharpProcess->Validate: Executing ... FAILED", true, "WarpSharpProcess", false},
        {"Short     ->Validate: Executing ... SUCCEEDED", true, "Short", true}, // the padded name field
        {"DoGProcess->Validate: Executing ...", false, "", false},              // the line before Execute
        {"DoGProcess->Validate: Not executig again, already valid...", false, "", false},
        {"DoGProcess->Validate: INACTIVE, not executing ...", false, "", false},
        {"->Validate: Executing ... SUCCEEDED", false, "", false},
        {"BilateralProcess: Parameter BilatSigmaH update...", false, "", false},
    };
    for (const Case& c : cases) {
        std::string stage;
        bool ok = !c.succeeded;
        EXPECT_EQ(ParseExecutedLine(c.line, stage, ok), c.matches) << c.line;
        if (c.matches) {
            EXPECT_EQ(stage, c.stage) << c.line;
            EXPECT_EQ(ok, c.succeeded) << c.line;
        }
    }
}

TEST(StudioEngineOutput, CapturesEachCallsStagesThroughThePipe)
{
    EngineOutput output;
    std::string error;
    ASSERT_TRUE(output.Start(false, error)) << error;
    // More text than a pipe holds, written in pieces that split lines: the
    // reader must drain while the call writes, and join the pieces.
    const StageRun first = output.Capture([] {
        std::printf("DoGProcess->Validate: Exec");
        std::fflush(stdout);
        std::printf("uting ... SUCCEEDED\n");
        for (int i = 0; i < 4000; ++i)
            std::printf("filler line %d of the engine's chatter\n", i);
        std::printf("WarpSharpProcess->Validate: Executing ... FAILED\n");
        std::printf("CopyOutProcess->Validate: Executing ... SUCCEEDED\n");
    });
    const StageRun second = output.Capture([] { std::printf("LoadProcess->Validate: Executing ... SUCCEEDED\n"); });
    const StageRun quiet = output.Capture([] {});
    output.Stop();
    EXPECT_EQ(first.executed, (std::vector<std::string>{"DoGProcess", "CopyOutProcess"}));
    EXPECT_EQ(first.failed, (std::vector<std::string>{"WarpSharpProcess"}));
    EXPECT_EQ(second.executed, (std::vector<std::string>{"LoadProcess"}));
    EXPECT_TRUE(second.failed.empty());
    EXPECT_TRUE(quiet.executed.empty());
}

TEST(StudioPictures, LargePhotosAreViewedWithinTheLimitAtTheirAspect)
{
    struct Case {
        int width, height;
        double megapixels;
        int expectWidth, expectHeight;
    };
    const Case cases[] = {
        {600, 400, 1.5, 600, 400},   // fits
        {1920, 1080, 0, 1920, 1080}, // 0: never scaled
        {1920, 1080, 1.5, 1633, 919}, {4000, 3000, 1.5, 1414, 1061},
        {100000, 1, 0.001, 1000, 1}, // a strip keeps one pixel across
        {2, 100000, 0.001, 1, 1000},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        PreviewSize(c.width, c.height, c.megapixels, w, h);
        EXPECT_EQ(w, c.expectWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.expectHeight) << c.width << "x" << c.height;
        if (c.megapixels > 0) {
            EXPECT_LE(static_cast<double>(w) * h, c.megapixels * 1e6 * 1.002);
        }
    }
}

TEST(StudioPictures, BmpRowsGoBottomFirstAndArePadded)
{
    // Two rows of three pixels, top first, with a stride wider than a row.
    const unsigned char bgr[2 * 12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
    const std::string bmp = EncodeBmp(3, 2, bgr, 12, 3);
    ASSERT_EQ(bmp.size(), 54u + 2 * 12); // 9 bytes a row, padded to 12
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24);
    // The bottom row comes first.
    EXPECT_EQ(static_cast<unsigned char>(bmp[54]), 10);
    EXPECT_EQ(static_cast<unsigned char>(bmp[54 + 12]), 1);
    EXPECT_EQ(static_cast<unsigned char>(bmp[54 + 12 + 8]), 9);

    // One channel is spread to grey.
    const unsigned char grey[4] = {50, 0, 0, 0};
    const std::string g = EncodeBmp(1, 1, grey, 4, 1);
    ASSERT_EQ(g.size(), 54u + 4);
    EXPECT_EQ(g.substr(54, 3), std::string(3, static_cast<char>(50)));

    EXPECT_TRUE(EncodeBmp(0, 2, bgr, 12, 3).empty());
    EXPECT_TRUE(EncodeBmp(3, 2, bgr, 12, 2).empty());
}

TEST(StudioOptions, ParsesTheStudioCommandLine)
{
    auto parse = [](std::vector<std::string> args, StudioOptions& o, std::string& error) {
        args.insert(args.begin(), "studio");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        return ParseStudioOptions(static_cast<int>(argv.size()), argv.data(), o, error);
    };
    StudioOptions o;
    std::string error;
    ASSERT_TRUE(
        parse({"photo.jpg", "--look", "bold.xml", "--port=8123", "--no-open", "--preview-limit", "0"}, o, error))
        << error;
    EXPECT_EQ(o.photo, "photo.jpg");
    EXPECT_EQ(o.look, "bold.xml");
    EXPECT_EQ(o.port, 8123u);
    EXPECT_FALSE(o.open);
    EXPECT_EQ(o.previewMegapixels, 0.0);

    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"a.jpg", "b.jpg"}, "studio takes one photo, got 'a.jpg' and 'b.jpg'"},
        {{"--port", "65536"}, "--port needs a number from 0 to 65535, got '65536'"},
        {{"--port", "-1"}, "--port needs a number from 0 to 65535, got '-1'"},
        {{"--port"}, "option --port needs a value"},
        {{"--preview-limit", "lots"}, "--preview-limit needs megapixels (0 or more), got 'lots'"},
        {{"--stage", "DoGProcess"}, "unknown option --stage"},
    };
    for (const auto& [args, message] : bad) {
        StudioOptions ignored;
        error.clear();
        EXPECT_FALSE(parse(args, ignored, error)) << message;
        EXPECT_EQ(error, message);
    }
}

TEST(StudioLook, ReadsTheLinesTheEngineReads)
{
    const std::string text = "<?xml version=\"1.0\"?><ParameterList version=\"1.0\">\r\n"
                             "<Parameter name=\"DoGSigma\" type=\"float\" value=\"2.5\" />\r\n"
                             "<Parameter  name=\"QuantLevels\"  type=\"uint\"  value=\"6\"  />\n"
                             "<Parameter name=\"Broken\" type=\"float\" value= />\n"
                             "<Parameter name=\"NoValue\" type=\"float\" value=\"\" />\n"
                             "<!-- <Parameter name=\"Comment\" type=\"float\" value=\"1\" /> -->\n"
                             "<Parameter name=\"Long\" type=\"float\" value=\"" +
                             std::string(600, '1') +
                             "\" />\n"
                             "<Parameter name=\"Last\" type=\"bool\" value=\"TRUE\" />";
    const std::vector<quorvant::LookLine> lines = quorvant::ReadLookLines(text);
    std::vector<std::string> seen;
    for (const auto& l : lines)
        seen.push_back(l.name + "/" + l.type + "/" + l.value);
    EXPECT_EQ(seen, (std::vector<std::string>{"DoGSigma/float/2.5", "QuantLevels/uint/6", "Last/bool/TRUE"}));
    // What is written reads back the same.
    const std::vector<quorvant::LookLine> again = quorvant::ReadLookLines(quorvant::WriteLookLines(lines));
    ASSERT_EQ(again.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(again[i].name + again[i].value, lines[i].name + lines[i].value);
}

TEST(StudioLook, AViewGetsEverySpatialValueScaledAndKeepsThePhotos)
{
    const std::vector<quorvant::LookLine> look = {
        {"DoGSigma", "float", "2.5"},  {"BilatSigmaH1", "float", "4"},
        {"BilatSigmaV", "float", "6"}, {"WarpSharpStrength", "float", "0.004"},
        {"QuantSobel", "float", "4"},  {"QuantLevels", "uint", "6"}};
    const std::map<std::string, std::string> defaults = {{"BilatSigmaH", "3"},
                                                         {"DoGSigma", "2"},
                                                         {"WarpSharpBlur", "0.04"},
                                                         {"WarpSharpStrength", "0.004"},
                                                         {"QuantSobel", "4"}};
    std::map<std::string, std::string> full;
    const auto view = quorvant::ScaleLookForView(look, defaults, {{"BilatSigmaH", "float"}}, 0.5, full);
    std::map<std::string, std::string> values;
    for (const auto& l : view)
        values[l.name] = l.value;
    // Sizes by the factor, the warp by its square, the band gradient by its inverse; Lab units and counts stay.
    const std::map<std::string, std::string> expected = {
        {"DoGSigma", "1.25"}, {"BilatSigmaH1", "2"}, {"BilatSigmaV", "6"},   {"WarpSharpStrength", "0.001"},
        {"QuantSobel", "8"},  {"QuantLevels", "6"},  {"BilatSigmaH", "1.5"}, {"WarpSharpBlur", "0.02"}};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(view.size(), look.size() + 2) << "the defaults the file leaves out come in";
    EXPECT_EQ(view.back().name, "QuantLevels") << "the file's own lines come last";
    const std::map<std::string, std::string> photo = {
        {"DoGSigma", "2.5"}, {"BilatSigmaH1", "4"}, {"WarpSharpStrength", "0.004"},
        {"QuantSobel", "4"}, {"BilatSigmaH", "3"},  {"WarpSharpBlur", "0.04"}};
    EXPECT_EQ(full, photo);
    // The digits a look file keeps, so that the live value is the saved one.
    EXPECT_EQ(quorvant::ScaledValue("3", 0.850520833, 1), "2.55156");
    EXPECT_EQ(quorvant::ScaledValue("TRUE", 0.5, 0), "TRUE");
}
