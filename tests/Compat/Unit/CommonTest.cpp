// The pieces of the compatibility headers whose edges no sample reaches: units in the last
// place around zero and at the ends, the two tools' Approx, the name rule, type lists, and
// comparisons with the peers' meaning.
#include <Teluv/compat/detail/Common.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <string>

namespace
{

using Teluv::Compat::WithinUlps;

double Up(double value, int steps)
{
    for (int i = 0; i < steps; ++i)
    {
        value = std::nextafter(value, std::numeric_limits<double>::infinity());
    }
    return value;
}

struct UlpRow
{
    const char* name;
    double a;
    double b;
    bool within4;
};

// GoogleTest would otherwise print the row byte by byte, padding included.
void PrintTo(const UlpRow& row, std::ostream* out)
{
    *out << row.name;
}

class UlpTest : public ::testing::TestWithParam<UlpRow>
{
};

TEST_P(UlpTest, FourUnitsApart)
{
    EXPECT_EQ(WithinUlps(GetParam().a, GetParam().b, 4), GetParam().within4);
    EXPECT_EQ(WithinUlps(GetParam().b, GetParam().a, 4), GetParam().within4);
}

const double kInfinity = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kMax = std::numeric_limits<double>::max();
const double kTiny = std::numeric_limits<double>::denorm_min();

INSTANTIATE_TEST_SUITE_P(
    Doubles, UlpTest,
    ::testing::Values(UlpRow{"Equal", 1.0, 1.0, true}, UlpRow{"FourAbove", 1.0, Up(1.0, 4), true},
                      UlpRow{"FiveAbove", 1.0, Up(1.0, 5), false},
                      UlpRow{"ZerosOfBothSigns", 0.0, -0.0, true},
                      // Across zero: -2 tiny to +2 tiny is four steps.
                      UlpRow{"AcrossZero", -2 * kTiny, 2 * kTiny, true},
                      UlpRow{"AcrossZeroTooFar", -3 * kTiny, 2 * kTiny, false},
                      UlpRow{"NegativeFourBelow", -1.0, -Up(1.0, 4), true},
                      UlpRow{"OppositeSigns", -1.0, 1.0, false},
                      UlpRow{"LargestAndInfinity", kMax, kInfinity, true},
                      UlpRow{"Infinities", kInfinity, kInfinity, true},
                      UlpRow{"InfinitiesOfBothSigns", -kInfinity, kInfinity, false},
                      UlpRow{"NaNIsNothing", kNaN, kNaN, false},
                      UlpRow{"NaNBesideANumber", kNaN, 1.0, false}),
    [](const ::testing::TestParamInfo<UlpRow>& info) { return std::string(info.param.name); });

TEST(Ulps, FloatsCountTheirOwnUnits)
{
    float value = 1.0f;
    for (int i = 0; i < 4; ++i)
    {
        value = std::nextafter(value, 2.0f);
    }
    EXPECT_TRUE(WithinUlps(1.0f, value, 4));
    EXPECT_FALSE(WithinUlps(1.0f, std::nextafter(value, 2.0f), 4));
    // One float unit at 1 is many double units.
    EXPECT_FALSE(WithinUlps(1.0, static_cast<double>(value), 4));
}

// The parameters each tool's Approx gives the shared class. The values below are those the
// tools' own Approx accept and refuse (Catch2 2.13, doctest 2.4).
Teluv::CompatShared::Approx CatchApprox(double value)
{
    return {value, std::numeric_limits<float>::epsilon() * 100.0, 0.0, 0.0, false, false};
}
Teluv::CompatShared::Approx DoctestApprox(double value)
{
    return {value, std::numeric_limits<float>::epsilon() * 100.0, -1.0, 1.0, true, true};
}

TEST(Approx, CatchIsRelativeToTheExpectedValueAlone)
{
    const double epsilon = std::numeric_limits<float>::epsilon() * 100.0;
    EXPECT_TRUE(CatchApprox(100.0).Equals(100.0 * (1 + epsilon)));
    EXPECT_FALSE(CatchApprox(100.0).Equals(100.0 * (1 + 2 * epsilon)));
    // Nothing is near zero without a margin.
    EXPECT_FALSE(CatchApprox(0.0).Equals(1e-300));
    EXPECT_TRUE(Teluv::CompatShared::Approx(0.0, epsilon, 1e-6, 0.0, false, false).Equals(1e-7));
}

TEST(Approx, DoctestScalesByTheLargerMagnitudePlusOne)
{
    const double epsilon = std::numeric_limits<float>::epsilon() * 100.0;
    // Near zero the scale of one gives an absolute tolerance of about epsilon.
    EXPECT_TRUE(DoctestApprox(0.0).Equals(epsilon / 2));
    EXPECT_FALSE(DoctestApprox(0.0).Equals(2 * epsilon));
    // At one, the scale and the magnitude make it about two epsilons.
    EXPECT_TRUE(DoctestApprox(1.0).Equals(1.0 + 1.5 * epsilon));
    EXPECT_FALSE(DoctestApprox(1.0).Equals(1.0 + 2.5 * epsilon));
}

TEST(Names, FullStopsBecomeUnderscoresAndNothingElseChanges)
{
    EXPECT_EQ(Teluv::Compat::PathName("parse 1.5 [fast]/x"), "parse 1_5 [fast]/x");
    EXPECT_EQ(Teluv::Compat::PathName(".."), "__");
    EXPECT_EQ(Teluv::Compat::PathName(""), "");
}

TEST(Names, TypesSplitAtTopLevelCommasOnly)
{
    const char* types = "int, std::map<int, long>, std::pair<char,  bool> ,void";
    EXPECT_EQ(Teluv::Compat::TypeName(types, 0), "int");
    EXPECT_EQ(Teluv::Compat::TypeName(types, 1), "std::map<int, long>");
    EXPECT_EQ(Teluv::Compat::TypeName(types, 2), "std::pair<char,  bool>");
    EXPECT_EQ(Teluv::Compat::TypeName(types, 3), "void");
}

TEST(Comparisons, CStringsCompareByAddressAndShowIt)
{
    const char one[] = "same";
    const char two[] = "same";
    const char* a = one;
    const char* b = two;
    const Teluv::Compat::Result result = Teluv::Compat::Compare<Teluv::Compat::Equal>("a == b", a, b);
    ASSERT_FALSE(result);
    EXPECT_NE(result.description.find("0x"), std::string::npos) << result.description;
    EXPECT_TRUE(Teluv::Compat::Compare<Teluv::Compat::Equal>("a == a", a, a));
}

TEST(Comparisons, SignedAndUnsignedConvertAsCxxDoes)
{
    EXPECT_FALSE(Teluv::Compat::Compare<Teluv::Compat::Less>("-1 < 0u", -1, 0u));
}

TEST(Comparisons, ANullPointerConstantBesideAPointer)
{
    int value = 0;
    int* some = &value;
    int* none = nullptr;
    EXPECT_TRUE(Teluv::Compat::Compare<Teluv::Compat::Equal>("", 0, none));
    EXPECT_TRUE(Teluv::Compat::Compare<Teluv::Compat::NotEqual>("", some, 0));
    EXPECT_FALSE(Teluv::Compat::Compare<Teluv::Compat::Equal>("", 0, some));
}

// Written as the check macros expand: the shift binds first on purpose, which clang warns
// of where a macro does not say otherwise.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-shift-op-parentheses"
#endif
TEST(Comparisons, DecomposedFailuresShowTheirOperands)
{
    const int three = 3;
    const Teluv::Compat::Result compared =
        Teluv::Compat::Decomposed("three == 4", Teluv::Compat::Decomposer() << three == 4);
    EXPECT_EQ(compared.description, "three == 4 (3 vs 4)");
    const Teluv::Compat::Result alone =
        Teluv::Compat::Decomposed("three & 4", Teluv::Compat::Decomposer() << three & 4);
    EXPECT_EQ(alone.description, "three & 4 (0)");
    EXPECT_TRUE(Teluv::Compat::Decomposed("three", Teluv::Compat::Decomposer() << three));
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

} // namespace
