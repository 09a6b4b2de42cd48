// A module built with a strict project's warnings as errors (see CMakeLists.txt): every
// expression of its table compiles inside a check and gets its verdict, the new forms say
// what they found, and an exception inside a check is charged to it.
#include "Checks/ModuleFixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{

class Strict : public TeluvChecksTesting::ModuleTest
{
protected:
    Strict() : ModuleTest(TELUV_CHECKS_STRICT_MODULE, "modules/StrictModule.cpp") {}

    // Addresses differ from run to run.
    std::string Masked(const char16_t* path)
    {
        return std::regex_replace(Run(path), std::regex("0x[0-9a-f]+"), "<address>");
    }
};

TEST_F(Strict, ASuiteNamedAfterATypeLeavesTheTypeToTheFile)
{
    EXPECT_EQ(List(u"Value"), R"(Installed tests (Value):
------------------------
Value.IsTheLibrarysTypeInside

)");
}

// Pointers against 0 and NULL, catch-all and unconstrained operators, orderings against 0,
// results that only convert to bool, operators for non-const or rvalue operands, numbers
// and text of mixed kinds: those that hold pass (Hold), the others fail with their values.
TEST_F(Strict, EveryExpressionCompilesInACheckAndGetsItsVerdict)
{
    EXPECT_EQ(Run(u"Expressions"), Expected(R"(Running tests (Expressions):
----------------------------
Running: Expressions.Hold
Elapsed Time: <ticks> clock ticks.

Running: Expressions.Fail
Elapsed Time: <ticks> clock ticks.
none != NULL (nullptr vs 0); <at:null>; function: Fail
three == value (3 vs json 4); <at:catch-all>; function: Fail
expected == 3 (value not printable vs 3); <at:expected>; function: Fail
(2 <=> 1) < 0 (greater vs 0); <at:ordering>; function: Fail
Box{1} == Box{2} (values not printable); <at:truth>; function: Fail
Token{1} == Token{2} (values not printable); <at:rvalues>; function: Fail
f == 2 (3 vs 2); <at:float>; function: Fail
name == "abd" ("abc" vs "abd"); <at:text>; function: Fail
maybe (nullopt); <at:optional>; function: Fail
!(three == 3) (3 vs 3); <at:false>; function: Fail
three == 4 (3 vs 4); <at:streamed>; function: Fail
    message: row 7


Test Summary:
    2 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Expressions.Fail
)"));
}

// A check that goes on after an exception (the mode a compatibility header asks for)
// records it and the body goes on; the failures of TELUV_FAIL and TELUV_ADD_FAILURE end
// with what was streamed.
TEST_F(Strict, TheNewFormsSayWhatTheyFound)
{
    EXPECT_EQ(Masked(u"Forms"), Expected(R"(Running tests (Forms):
----------------------
Running: Forms.Pass
Elapsed Time: <ticks> clock ticks.

Running: Forms.Fail
Elapsed Time: <ticks> clock ticks.
first is the same pointer as copy.c_str() (<address> vs <address>); <at:same>; function: Fail
    message: copied
1.0 is within 4 ULPs of 1.0000000000000011 (1 vs 1.000000000000001, difference -1.1102230246251565e-15, more than 4 ULPs apart); <at:ulp>; function: Fail
copy equals "Same" ("same"); <at:equals>; function: Fail
copy not (equals "SAME" (not case-sensitive)) ("same"); <at:not-equals>; function: Fail
noted 2; <at:add-failure>; function: Fail
Parse("") == 1 (threw std::invalid_argument: "empty text"); <at:continuing>; function: Fail
    message: goes on
stopped at 3; <at:fail>; function: Fail


Test Summary:
    2 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Forms.Fail
)"));
}

// The exception is charged to the check whose expression threw, at its line; the run of
// the case ends there, an expectation's as a check's.
TEST_F(Strict, AnExceptionInsideACheckIsChargedToIt)
{
    EXPECT_EQ(Run(u"Thrown"), Expected(R"(Running tests (Thrown):
-----------------------
Running: Thrown.ChargedToTheExpectation
Elapsed Time: <ticks> clock ticks.
1 == 2 (1 vs 2); <at:before-throw>; function: ChargedToTheExpectation
Parse("") == 1 (threw std::invalid_argument: "empty text"); <at:expect-throw>; function: ChargedToTheExpectation

Running: Thrown.ChargedToTheCheck
Elapsed Time: <ticks> clock ticks.
Parse("") == 1 (threw std::invalid_argument: "empty text"); <at:check-throw>; function: ChargedToTheCheck

Running: Thrown.ChargedWhenTheRightOperandThrows
Elapsed Time: <ticks> clock ticks.
1 == Parse("") (threw std::invalid_argument: "empty text"); <at:right-throw>; function: ChargedWhenTheRightOperandThrows

Running: Thrown.ChargedWhenTheRightOperandOfAComparisonThrows
Elapsed Time: <ticks> clock ticks.
1 == Parse("") (threw std::invalid_argument: "empty text"); <at:right-eq-throw>; function: ChargedWhenTheRightOperandOfAComparisonThrows


Test Summary:
    4 test(s) were run.
    4 test(s) failed.
    Failed tests:
        root.Thrown.ChargedToTheExpectation
        root.Thrown.ChargedToTheCheck
        root.Thrown.ChargedWhenTheRightOperandThrows
        root.Thrown.ChargedWhenTheRightOperandOfAComparisonThrows
)"));
}

// TELUV_IN_SUITE places rows and typed cases as it places a case; the forms that expect a
// failure pass when their cases fail, and the disabled ones are listed and never run.
TEST_F(Strict, RowsTypesAndFixturesTakeASuiteAndEveryKind)
{
    EXPECT_EQ(List(u"Declared"), R"(Installed tests (Declared):
---------------------------
Declared.Rows[0]
Declared.Rows[1]
Declared.FailingRows[0]
Declared.OffRows[0] (disabled)
Declared.Typed[int]
Declared.Typed[long]
Declared.FailingTyped[int]
Declared.OffTyped[int] (disabled)
Declared.FailingFixture
Declared.OffFixture (disabled)
Declared.PassingFixture

)");
    const std::string run = Run(u"Declared");
    EXPECT_NE(run.find(Expected("Running: Declared.PassingFixture\n"
                                "Elapsed Time: <ticks> clock ticks.\n"
                                "passed, though it is expected to fail; <at:passing>; "
                                "function: PassingFixture\n")),
              std::string::npos)
        << run;
    EXPECT_NE(run.find("    8 test(s) were run.\n    1 test(s) failed.\n"), std::string::npos)
        << run;
}

} // namespace
