// The stages' parameter tables against what the engine lists, and the typed
// handles made from declarations.
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "QuorvantEngine.h"
#include "TestSupport.h"
#include "io/IOProcesses.h"
#include "parameters/Param.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterOwner.h"
#include "session/Engine.h"
#include "stages/BilateralProcess.h"
#include "stages/ColorQuantizationProcesses.h"
#include "stages/DoGProcesses.h"
#include "stages/WarpSharpProcesses.h"

using namespace Quorvant;
using QuorvantTest::CaptureOutput;

namespace {

// One line of ListParameters: "<prefix><name> = <value> (<type>) : <comment[:40]>...".
struct Listed {
    std::string value;
    std::string type;
    std::string comment;
};

std::map<std::string, Listed> ParseListing(const std::string& text, const std::string& prefix)
{
    std::map<std::string, Listed> listed;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        std::istringstream fields(line.substr(prefix.size()));
        std::string name, equals, value, type;
        fields >> name >> equals >> value >> type;
        const std::size_t colon = line.find(") : ");
        EXPECT_EQ(equals, "=") << line;
        EXPECT_NE(colon, std::string::npos) << line;
        EXPECT_GE(line.size(), 3u);
        EXPECT_EQ(line.substr(line.size() - 3), "...") << line;
        EXPECT_EQ(listed.count(name), 0u) << "listed twice: " << name;
        const std::size_t begin = colon + 4;
        listed[name] = {value, type.substr(1, type.size() - 2), line.substr(begin, line.size() - 3 - begin)};
    }
    return listed;
}

// The declared default and range of declaration, against the listing and the exported queries.
void ExpectListedAsDeclared(const ParameterDeclaration<float>& declaration, const Listed& listed)
{
    EXPECT_EQ(listed.type, "f");
    EXPECT_EQ(std::strtof(listed.value.c_str(), nullptr), declaration.value);
    float min = 0.0f, max = 0.0f;
    ASSERT_EQ(qvtGetMinMaxFloat(declaration.name, &min, &max), 1);
    EXPECT_EQ(min, declaration.min);
    EXPECT_EQ(max, declaration.max);
}

void ExpectListedAsDeclared(const ParameterDeclaration<std::uint32_t>& declaration, const Listed& listed)
{
    EXPECT_EQ(listed.type, "u");
    EXPECT_EQ(std::strtoul(listed.value.c_str(), nullptr, 10), declaration.value);
    std::uint32_t min = 1u, max = 0u;
    ASSERT_EQ(qvtGetMinMaxUINT(declaration.name, &min, &max), 1);
    EXPECT_EQ(min, declaration.min);
    EXPECT_EQ(max, declaration.max);
}

void ExpectListedAsDeclared(const ParameterDeclaration<bool>& declaration, const Listed& listed)
{
    EXPECT_EQ(listed.type, "b");
    EXPECT_EQ(listed.value, declaration.value ? "TRUE" : "FALSE");
    std::int32_t min = -1, max = -1;
    ASSERT_EQ(qvtGetMinMaxInt(declaration.name, &min, &max), 1);
    EXPECT_EQ(min & 0xFF, 0);
    EXPECT_NE(max & 0xFF, 0);
    const Parameter* p = FindParameter(declaration.name);
    ASSERT_NE(p, nullptr);
    const bool isSwitch = typeid(*p) == typeid(ActivationParameter);
    EXPECT_EQ(isSwitch, declaration.kind == ParamKind::activation);
}

template <typename T>
constexpr int TypeCode()
{
    return ParamTypeOf<T>::value;
}

} // namespace

TEST(ParameterDeclarations, EveryStageTableIsWhatTheEngineLists)
{
    CaptureOutput out;
    std::map<std::string, Listed> listed;
    std::set<std::string> declared;
    {
        Engine engine;
        out.Take();
        ListParameters("listed ");
        listed = ParseListing(out.Take(), "listed ");

        auto check = [&](const auto& declaration) {
            using T = decltype(declaration.value);
            SCOPED_TRACE(declaration.name);
            EXPECT_TRUE(declared.insert(declaration.name).second) << "declared twice";
            const auto it = listed.find(declaration.name);
            ASSERT_NE(it, listed.end()) << "declared but not listed";
            const std::string comment(declaration.comment);
            EXPECT_EQ(it->second.comment, comment.substr(0, 40));
            char full[600] = {};
            ASSERT_EQ(qvtGetComment(declaration.name, full, sizeof full), 1);
            EXPECT_EQ(std::string(full), comment);
            int type = -1;
            ASSERT_EQ(qvtGetParameterType(declaration.name, &type), 1);
            EXPECT_EQ(type, TypeCode<T>());
            ExpectListedAsDeclared(declaration, it->second);
        };
        kLoadParameters.ForEachCreated(check);
        kBilateralParameters.ForEachCreated(check);
        kDoGParameters.ForEachCreated(check);
        kQuantizationParameters.ForEachCreated(check);
        kWarpSharpParameters.ForEachCreated(check);
    }
    // Nothing the engine lists after building its stages is missing from the tables.
    for (const auto& entry : listed)
        EXPECT_EQ(declared.count(entry.first), 1u) << entry.first << " is listed but not declared";
}

TEST(ParameterDeclarations, HistoryValuesAreMadeFromTheirSeries)
{
    EXPECT_EQ(HistoryName(kBilateralParameters.historyH, 1), "BilatSigmaH1");
    EXPECT_EQ(HistoryName(kBilateralParameters.historyV, 12), "BilatSigmaV12");
    // The series' description and unbounded range are those of every stored value.
    EXPECT_STREQ(kBilateralParameters.historyH.comment, "Stored Parameter value");
    EXPECT_EQ(kBilateralParameters.historyH.min, -FLT_MAX);
    EXPECT_EQ(kBilateralParameters.historyV.max, FLT_MAX);
}

// A handle exists only as the result of a declaration: there is no empty or
// null handle to read, and a raw parameter does not become one.
static_assert(!std::is_default_constructible_v<Param<float>>);
static_assert(!std::is_constructible_v<Param<float>, Parameter*>);
static_assert(!std::is_constructible_v<Param<float>, Parameter&>);
static_assert(!std::is_constructible_v<Param<bool>, std::nullptr_t>);
static_assert(!std::is_convertible_v<Param<std::uint32_t>, bool>);
static_assert(std::is_same_v<decltype(std::declval<Param<std::uint32_t>>()()), std::uint32_t>);
static_assert(std::is_same_v<decltype(std::declval<Param<bool>>()()), bool>);

namespace {

// An owner that counts what reaches it; it tells every owner of a change and
// validates nothing.
class CountingOwner : public ParameterOwner {
public:
    int updates = 0;
    void RunChange(Parameter& parameter, bool, const std::vector<ParameterOwner*>& owners) override
    {
        for (ParameterOwner* owner : owners)
            owner->OnParameterUpdate(&parameter);
    }
    bool OnParameterUpdate(Parameter*) override
    {
        ++updates;
        return false;
    }
    bool SwitchOn(Parameter*) override { return false; }
    bool SwitchOff(Parameter*) override { return false; }
    void Revalidate() override {}
};

class ParamHandleTest : public ::testing::Test {
protected:
    CaptureOutput out;
    CountingOwner first, second;
    void TearDown() override
    {
        for (const char* name : {"PHSigma", "PHSwitch", "PHLevels"})
            RemoveParameter(name);
    }
};

} // namespace

TEST_F(ParamHandleTest, AnUnknownNameGivesNoHandle)
{
    const ParameterDeclaration<float> sigma{"PHSigma", 1.5f, "a sigma", 0.0f, 4.0f};
    EXPECT_FALSE(FindDeclared(sigma).has_value());
    const Param<float> declared = Declare(&first, sigma);
    const std::optional<Param<float>> found = FindDeclared(sigma);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->get(), declared.get());
    EXPECT_EQ((*found)(), 1.5f);
}

TEST_F(ParamHandleTest, ReadsAndStoresAsTheDeclaredType)
{
    const Param<std::uint32_t> levels =
        Declare(&first, ParameterDeclaration<std::uint32_t>{"PHLevels", 8u, "levels", 2u, 20u});
    const Param<bool> on = Declare(&first, ParameterDeclaration<bool>{"PHSwitch", false, "a switch"});
    EXPECT_EQ(levels(), 8u);
    EXPECT_FALSE(on());
    out.Take();
    levels.Set(5u, true);
    // The parameter prints its line; the framing lines are the stage framework's.
    EXPECT_EQ(out.Take(), "PHLevels       : Set to 5          (u)\n");
    EXPECT_EQ(levels(), 5u);
    EXPECT_EQ(first.updates, 1);
    on.Set(true, false);
    EXPECT_TRUE(on());
    EXPECT_EQ(first.updates, 1);
    // Re-typed by a host, the slot reads as it is: no conversion.
    levels.get()->SetFloat(1.0f, false);
    EXPECT_EQ(levels(), 0x3F800000u);
}

TEST_F(ParamHandleTest, JoiningAnExistingNameKeepsTheFirstDeclaration)
{
    const Param<float> a = Declare(&first, ParameterDeclaration<float>{"PHSigma", 2.0f, "first words", 0.0f, 10.0f});
    const Param<bool> s =
        Declare(&first, ParameterDeclaration<bool>{"PHSwitch", true, "the switch", ParamKind::activation});
    out.Take();

    const Param<float> b = Declare(&second, ParameterDeclaration<float>{"PHSigma", 7.0f, "second words", -1.0f, 1.0f});
    // A plain declaration of a switch's name joins the switch.
    const Param<bool> t = Declare(&second, ParameterDeclaration<bool>{"PHSwitch", false, "other words"});
    Declare(nullptr, ParameterDeclaration<float>{"PHSigma", 9.0f, "third words", 0.0f, 1.0f});
    EXPECT_EQ(out.Take(), "") << "joining prints nothing";

    EXPECT_EQ(b.get(), a.get());
    EXPECT_EQ(t.get(), s.get());
    const Parameter& sigma = *a.get();
    EXPECT_EQ(sigma.comment, "first words");
    EXPECT_EQ(b(), 2.0f);
    EXPECT_EQ(sigma.min.AsFloat(), 0.0f);
    EXPECT_EQ(sigma.max.AsFloat(), 10.0f);
    EXPECT_EQ(sigma.owners, std::vector<ParameterOwner*>({&first, &second}));
    EXPECT_EQ(s.get()->comment, "the switch");
    EXPECT_TRUE(t());
    EXPECT_EQ(typeid(*t.get()), typeid(ActivationParameter));
    EXPECT_EQ(s.get()->owners, std::vector<ParameterOwner*>({&first, &second}));
}
