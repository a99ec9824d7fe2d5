// Parameters: the value slot, creation and sharing, the registry order,
// text parsing, type names and the console listing.
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "parameters/Param.h"
#include "parameters/Parameter.h"

using namespace Quorvant;
using QuorvantTest::CaptureOutput;

namespace {

// Removes the parameters a test registered, whatever happened in it.
class ParameterTest : public ::testing::Test {
protected:
    Parameter* Float(const char* name, float v = 0.0f)
    {
        names_.push_back(name);
        return Declare(nullptr, ParameterDeclaration<float>{name, v, "float parameter", -1.0f, 1.0f}).get();
    }
    Parameter* Uint(const char* name, std::uint32_t v = 0)
    {
        names_.push_back(name);
        return Declare(nullptr, ParameterDeclaration<std::uint32_t>{name, v, "uint parameter", 0u, 9u}).get();
    }
    Parameter* Bool(const char* name, bool v = false)
    {
        names_.push_back(name);
        return Declare(nullptr, ParameterDeclaration<bool>{name, v, "bool parameter"}).get();
    }
    void TearDown() override
    {
        CaptureOutput quiet;
        for (const std::string& n : names_)
            RemoveParameter(n.c_str());
    }
    std::vector<std::string> names_;
};

} // namespace

TEST_F(ParameterTest, CreationPrintsSetToLineAndStoresRange)
{
    CaptureOutput out;
    Parameter* f = Float("PTSigma", 3.0f);
    Parameter* u = Uint("PTLevels", 8);
    Parameter* b = Bool("PTFlag", true);
    EXPECT_EQ(out.Take(), "PTSigma        : Set to 3          (f)\n"
                          "PTLevels       : Set to 8          (u)\n"
                          "PTFlag         : Set to TRUE       (b)\n");
    EXPECT_EQ(f->min.AsFloat(), -1.0f);
    EXPECT_EQ(f->max.AsFloat(), 1.0f);
    EXPECT_EQ(u->max.AsUint(), 9u);
    EXPECT_FALSE(b->min.AsBool());
    EXPECT_TRUE(b->max.AsBool());
    EXPECT_EQ(FindParameter("PTSigma"), f);
    EXPECT_EQ(FindParameter("ptsigma"), nullptr);
    // Asking again for the name shares the parameter and ignores the new arguments.
    EXPECT_EQ(Declare(nullptr, ParameterDeclaration<std::uint32_t>{"PTSigma", 7u, "other", 0u, 1u}).get(), f);
    EXPECT_EQ(f->type, pt_float);
    EXPECT_EQ(f->comment, "float parameter");
    EXPECT_EQ(out.Take(), "");
}

TEST_F(ParameterTest, ValueSlotKeepsTheBitsOfTheLastStoredType)
{
    CaptureOutput out;
    Parameter* p = Float("PTSlot", 0.5f);
    p->SetInt(7, false);
    EXPECT_EQ(p->type, pt_int);
    EXPECT_EQ(p->ValueText(), "7");
    EXPECT_NE(out.Take().find("PTSlot         : Set to 7          (i)\n"), std::string::npos);
    // A float stored and read as int gives its bit pattern, not a conversion.
    p->SetFloat(1.0f, false);
    EXPECT_EQ(p->value.AsUint(), 0x3F800000u);
    // A bool is one byte; the other three keep the float's bits.
    p->SetBool(false, false);
    EXPECT_EQ(p->value.AsUint(), 0x3F800000u & 0xFFFFFF00u);
    EXPECT_EQ(p->ValueText(), "FALSE");
    p->value.Store(static_cast<std::uint32_t>(0x00000200u)); // first byte 0, others not
    EXPECT_FALSE(p->value.AsBool());
    p->value.Store(static_cast<std::uint32_t>(0x00000002u));
    EXPECT_TRUE(p->value.AsBool());
}

TEST_F(ParameterTest, ValueTextFormats)
{
    CaptureOutput out;
    Parameter* p = Float("PTText");
    const struct {
        float v;
        const char* text;
    } floats[] = {{3.0f, "3"}, {0.2f, "0.2"}, {0.98125f, "0.98125"}, {1234567.0f, "1.23457e+06"}, {-0.001f, "-0.001"}};
    for (const auto& c : floats) {
        p->SetFloat(c.v, false);
        EXPECT_EQ(p->ValueText(), c.text);
    }
    p->SetInt(-5, false);
    EXPECT_EQ(p->ValueText(), "-5");
    p->SetUint(4294967295u, false);
    EXPECT_EQ(p->ValueText(), "4294967295");
    p->SetBool(true, false);
    EXPECT_EQ(p->ValueText(), "TRUE");
    EXPECT_STREQ(Parameter::TypeName(pt_uint, true), "u");
    EXPECT_STREQ(Parameter::TypeName(pt_uint, false), "uint");
    EXPECT_STREQ(Parameter::TypeName(pt_bool, false), "bool");
}

TEST_F(ParameterTest, NamesAndCommentsAreCut)
{
    CaptureOutput out;
    const std::string longName(120, 'N');
    const std::string longComment(600, 'c');
    names_.push_back(longName);
    Parameter* p =
        Declare(nullptr, ParameterDeclaration<float>{longName.c_str(), 1.0f, longComment.c_str(), 0.0f, 1.0f}).get();
    EXPECT_EQ(p->name.size(), 100u);
    EXPECT_EQ(p->comment.size(), 500u);
    // The registry key is the full name that was passed in.
    EXPECT_EQ(FindParameter(longName.c_str()), p);
    // The record's name is cut, so removal by the key is needed to free it.
}

TEST_F(ParameterTest, RegistryWalksInUnsignedByteOrder)
{
    CaptureOutput out;
    const std::size_t before = ParameterCount();
    Parameter* high = Float("\xC3"
                            "PTUmlaut");
    Parameter* lower = Float("aPTLower");
    Parameter* upper = Float("APTUpper");
    ASSERT_EQ(ParameterCount(), before + 3);
    std::vector<Parameter*> order;
    for (std::size_t i = 0; ParameterAt(i); ++i)
        order.push_back(ParameterAt(i));
    EXPECT_EQ(ParameterAt(ParameterCount()), nullptr);
    auto pos = [&](Parameter* p) { return std::find(order.begin(), order.end(), p) - order.begin(); };
    EXPECT_LT(pos(upper), pos(lower));
    EXPECT_LT(pos(lower), pos(high));
    EXPECT_EQ(order.back(), high);
}

TEST_F(ParameterTest, RemoveParameterPrintsCountAndFailsSecondTime)
{
    CaptureOutput out;
    Float("PTHistory1", 3.0f);
    out.Take();
    const int count = static_cast<int>(ParameterCount());
    EXPECT_TRUE(RemoveParameter("PTHistory1"));
    EXPECT_FALSE(RemoveParameter("PTHistory1"));
    EXPECT_EQ(out.Take(), "parameters still has " + std::to_string(count) +
                              " entries\nDeleting Parameter PTHistory1\nparameters still has " +
                              std::to_string(count - 1) + " entries\n");
}

TEST_F(ParameterTest, SetFromTextTable)
{
    CaptureOutput out;
    Parameter* p = Uint("PTParse");
    const struct {
        const char* text;
        int type;
        const char* value;
        ParamType stored;
    } cases[] = {
        {"2.5", pt_float, "2.5", pt_float},
        {"0.5abc", pt_float, "0.5", pt_float},
        {"abc", pt_float, "0", pt_float},
        {"7", pt_float, "7", pt_float},
        {" 12", pt_int, "12", pt_int},
        {"-12", pt_uint, "12", pt_uint},
        {"-5", pt_uint, "5", pt_uint},
        {"TRUE", pt_bool, "TRUE", pt_bool},
        {"true", pt_bool, "TRUE", pt_bool},
        {"t", pt_bool, "TRUE", pt_bool},
        {"T1", pt_bool, "TRUE", pt_bool},
        {"1", pt_bool, "TRUE", pt_bool},
        {"2", pt_bool, "TRUE", pt_bool},
        {"-1", pt_bool, "TRUE", pt_bool},
        {"10", pt_bool, "TRUE", pt_bool},
        {"FALSE", pt_bool, "FALSE", pt_bool},
        {"false", pt_bool, "FALSE", pt_bool},
        {"0", pt_bool, "FALSE", pt_bool},
        {"no", pt_bool, "FALSE", pt_bool},
        {"yes", pt_bool, "FALSE", pt_bool},
        {"", pt_bool, "FALSE", pt_bool},
        {" true", pt_bool, "FALSE", pt_bool},
        // Unsigned texts are read in the full 32-bit range; beyond it they saturate.
        {"2147483648", pt_uint, "2147483648", pt_uint},
        {"4294967295", pt_uint, "4294967295", pt_uint},
        {"-4294967295", pt_uint, "4294967295", pt_uint},
        {"99999999999", pt_uint, "4294967295", pt_uint},
        {" +7x", pt_uint, "7", pt_uint},
        {"-2147483648", pt_uint, "2147483648", pt_uint},
        // Signed texts outside the 32-bit range saturate as well.
        {"3000000000", pt_int, "2147483647", pt_int},
        {"-3000000000", pt_int, "-2147483648", pt_int},
    };
    for (const auto& c : cases) {
        SetFromText(c.text, p, c.type, false);
        EXPECT_EQ(p->ValueText(), c.value) << "text '" << c.text << "' type " << c.type;
        EXPECT_EQ(p->type, c.stored) << "text '" << c.text << "'";
    }
    out.Take();
    SetFromText("2.5", p, pt_float, false);
    EXPECT_EQ(out.Take(), "PTParse        : Set to 2.5        (f)\n");
    // An unknown type code changes nothing and prints nothing.
    SetFromText("9", p, -1, true);
    SetFromText("9", p, 4, true);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(p->ValueText(), "2.5");
}

TEST(ParameterTextTest, ParseTypeNameTable)
{
    const struct {
        const char* text;
        int code;
    } cases[] = {{"float", 0},   {"Float", 0},   {"FLOAT", 0},   {"int", 1},  {"INT", 1},
                 {"uint", 2},    {"UINT", 2},    {"bool", 3},    {"Bool", 3}, {"u", -1},
                 {"floats", -1}, {"double", -1}, {" float", -1}, {"", -1},    {"in", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseTypeName(c.text), c.code) << "'" << c.text << "'";
}

TEST_F(ParameterTest, ListingFormatCutsCommentsAtForty)
{
    CaptureOutput out;
    const std::string forty(40, 'x');
    const std::string fortyOne = std::string(40, 'y') + "Z";
    names_ = {"\x7F"
              "PTList1",
              "\x7F"
              "PTList2",
              "\x7F"
              "PTList3"};
    Declare(nullptr, ParameterDeclaration<float>{names_[0].c_str(), 0.25f, forty.c_str(), 0.0f, 1.0f});
    Declare(nullptr, ParameterDeclaration<std::uint32_t>{names_[1].c_str(), 12u, fortyOne.c_str(), 0u, 1u});
    Declare(nullptr, ParameterDeclaration<bool>{names_[2].c_str(), true, nullptr});
    out.Take();
    ListParameters("  ");
    const std::string text = out.Take();
    const std::string expected = "  \x7FPTList1         = 0.25    (f) : " + forty + "...\n" +
                                 "  \x7FPTList2         = 12      (u) : " + std::string(40, 'y') + "...\n" +
                                 "  \x7FPTList3         = TRUE    (b) : ...\n";
    ASSERT_GE(text.size(), expected.size());
    // These names sort after every ASCII letter, so they end the listing.
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}
