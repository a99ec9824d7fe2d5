#pragma once
// Small stages and a fixture for driving the real abstraction stages in a
// graph: a source whose first image the test sets, a sink that counts its
// executions, and teardown that leaves the registries as they were found.
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImageBuilders.h"
#include "TestSupport.h"
#include "framework/Process.h"
#include "image/Image.h"
#include "parameters/Parameter.h"

namespace QuorvantTest {

using Quorvant::Image;
using Quorvant::Parameter;
using Quorvant::Process;

// Sample-wise equality over the pixels (row padding ignored).
inline bool SamePixels(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height || a.nChannels != b.nChannels)
        return false;
    for (unsigned y = 0; y < a.height; ++y)
        for (unsigned i = 0; i < a.width * a.nChannels; ++i)
            if (a.FloatRow(y)[i] != b.FloatRow(y)[i])
                return false;
    return true;
}

// Largest absolute difference of channel c from value over the image.
inline float MaxDeviation(const Image& img, unsigned c, float value)
{
    float worst = 0.0f;
    for (unsigned y = 0; y < img.height; ++y)
        for (unsigned x = 0; x < img.width; ++x) {
            const float d = std::fabs(Px(img, x, y)[c] - value);
            worst = d > worst ? d : worst;
        }
    return worst;
}

// A source stage: its first image is whatever the test puts there.
class TestSource : public Process {
public:
    int executions = 0;
    explicit TestSource(const char* name = "TestSource", const char* imageName = "Lab",
                        Quorvant::ColorTag tag = Quorvant::ct_lab)
        : Process(name)
    {
        images.push_back(new Image(imageName, tag));
    }
    Image& image() { return *images[0]; }
    bool Execute() override
    {
        ++executions;
        return true;
    }
};

// A sink stage at the end of the graph.
class TestSink : public Process {
public:
    int executions = 0;
    TestSink() : Process("TestSink") {}
    bool Execute() override
    {
        ++executions;
        return true;
    }
};

// As if a new picture had arrived: invalidate the source and run the wave.
inline void Reload(Process* source)
{
    source->Invalidate(nullptr);
    source->Validate();
}

// Sets a parameter with notification, as the host's setters do.
inline void SetF(const char* name, float v) { Quorvant::FindParameter(name)->SetFloat(v, true); }
inline void SetB(const char* name, bool v) { Quorvant::FindParameter(name)->SetBool(v, true); }
inline void SetU(const char* name, unsigned v) { Quorvant::FindParameter(name)->SetUint(v, true); }

// The text between the first occurrence of begin and the following end,
// both excluded; empty when either is missing.
inline std::string Between(const std::string& text, const std::string& begin, const std::string& end)
{
    const auto b = text.find(begin);
    if (b == std::string::npos)
        return "";
    const auto from = b + begin.size();
    const auto e = text.find(end, from);
    return e == std::string::npos ? "" : text.substr(from, e - from);
}

inline std::string FilterLine(double sigma, unsigned width)
{
    char line[128];
    std::snprintf(line, sizeof line, "Filter1D::SetSigma: Sigma(%f) creates width=%2u filter:\n", sigma, width);
    return line;
}

// Owns the stages of one test and destroys them in creation order at the
// end; then removes the ownerless parameters the stages left registered, so
// that every test starts from the same registry.
class StageTest : public ::testing::Test {
protected:
    CaptureOutput out;

    template <typename T, typename... Args>
    T* Make(Args&&... args)
    {
        auto stage = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = stage.get();
        stages_.push_back(std::move(stage));
        return raw;
    }

    void SetUp() override { registered_ = Quorvant::ParameterCount(); }

    void TearDown() override
    {
        for (auto& stage : stages_)
            stage.reset();
        stages_.clear();
        static const char* const kOwnerless[] = {"BilatIterations", "DoGFixAt"};
        for (const char* name : kOwnerless)
            if (Quorvant::FindParameter(name))
                Quorvant::RemoveParameter(name);
        char name[32];
        for (unsigned k = 1; k <= 64; ++k)
            for (const char* format : {"BilatSigmaH%u", "BilatSigmaV%u"}) {
                std::snprintf(name, sizeof name, format, k);
                if (Quorvant::FindParameter(name))
                    Quorvant::RemoveParameter(name);
            }
        // Every parameter a stage created went with its last owner.
        EXPECT_EQ(Quorvant::ParameterCount(), registered_);
    }

private:
    std::vector<std::unique_ptr<Process>> stages_;
    std::size_t registered_ = 0;
};

} // namespace QuorvantTest
