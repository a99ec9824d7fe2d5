#include "TestSupport.h"
#include "parameters/Parameter.h"

TEST(Smoke, ParameterPrintsSetToLine)
{
    QuorvantTest::CaptureOutput out;
    Quorvant::Parameter* p = Quorvant::AddFloatParameter(nullptr, "SmokeValue", 3.0f, "x", 0.0f, 10.0f);
    EXPECT_EQ(out.Take(), "SmokeValue     : Set to 3          (f)\n");
    EXPECT_TRUE(Quorvant::RemoveParameter("SmokeValue"));
    (void)p;
}
