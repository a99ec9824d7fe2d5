// The exported setters tell a host one thing: whether the name exists. A
// stage that fails while it recomputes does not turn a stored value into a
// result a host cannot tell apart from an unknown name.
#include <stdexcept>
#include <string>

#include "QuorvantEngine.h"
#include "TestSupport.h"
#include "framework/Process.h"
#include "parameters/Param.h"
#include "parameters/Parameter.h"

using namespace Quorvant;
using QuorvantTest::CaptureOutput;

namespace {

// A stage whose recomputation throws, as one that cannot allocate would.
class ThrowingStage : public Process {
public:
    ThrowingStage() : Process("ThrowingStage")
    {
        parameters.push_back(
            Declare(this, ParameterDeclaration<float>{"ThrowingSigma", 1.0f, "a sigma", 0.0f, 10.0f}).get());
    }
    bool Execute() override { throw std::runtime_error("no room for the kernel"); }
};

} // namespace

TEST(ParameterExports, SettersReturnOneForAnExistingNameWhateverTheStagesDid)
{
    CaptureOutput out;
    ThrowingStage stage;
    Parameter* p = FindParameter("ThrowingSigma");
    ASSERT_NE(p, nullptr);
    const struct {
        const char* setter;
        int (*set)();
        const char* stored;
    } cases[] = {
        {"qvtSetParameterFloat", [] { return qvtSetParameterFloat("ThrowingSigma", 1e30f); }, "1e+30"},
        {"qvtSetParameter", [] { return qvtSetParameter("ThrowingSigma", "2.5"); }, "2.5"},
        {"qvtSetParameterInt", [] { return qvtSetParameterInt("ThrowingSigma", -3); }, "-3"},
        {"qvtSetParameterUINT", [] { return qvtSetParameterUINT("ThrowingSigma", 4294967295u); }, "4294967295"},
        {"qvtSetParameterBool", [] { return qvtSetParameterBool("ThrowingSigma", 1); }, "TRUE"},
    };
    for (const auto& c : cases) {
        out.Take();
        EXPECT_EQ(c.set(), 1) << c.setter;
        EXPECT_EQ(p->ValueText(), c.stored) << c.setter;
        const std::string printed = out.Take();
        EXPECT_NE(printed.find(std::string(c.setter) +
                               ": 'ThrowingSigma' is set, but recomputing the stages failed: no room for the kernel\n"),
                  std::string::npos)
            << printed;
        EXPECT_FALSE(stage.valid);
    }
    EXPECT_EQ(qvtSetParameterFloat("NoSuchSigma", 1.0f), 0);
    EXPECT_EQ(qvtSetParameter("NoSuchSigma", "1"), 0);
    EXPECT_EQ(out.Take(), "");
}
