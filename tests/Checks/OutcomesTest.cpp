// What a case's run comes to, through the driver as a host runs it: an exception escaping
// a body fails that case and the run goes on, expectations are collected and reported in
// order when the body ends, and failures carry the context lines of their scope.
#include "Checks/ModuleFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class Outcomes : public TeluvChecksTesting::ModuleTest
{
protected:
    Outcomes() : ModuleTest(TELUV_CHECKS_CHECK_OUTCOMES_MODULE, "modules/CheckOutcomesModule.cpp") {}
};

// The runner would end the whole run at the first of these ("Unknown Error!"); a case's
// body reports it as the case's failure, at the case, and the next case runs.
TEST_F(Outcomes, AnExceptionFromTheBodyFailsItsCaseAndTheRunGoesOn)
{
    EXPECT_EQ(Run(u"Outcomes.Escapes"), Expected(R"(Running tests (Outcomes.Escapes):
---------------------------------
Running: Outcomes.Escapes.StandardException
Elapsed Time: <ticks> clock ticks.
unexpected exception std::out_of_range: "no value at 7"; <at:escape-standard>; function: StandardException

Running: Outcomes.Escapes.OtherType
Elapsed Time: <ticks> clock ticks.
unexpected exception int; <at:escape-other>; function: OtherType

Running: Outcomes.Escapes.AfterAnExpectation
Elapsed Time: <ticks> clock ticks.
Lookup(0) == 2 (1 vs 2); <at:escape-expect>; function: AfterAnExpectation
unexpected exception std::runtime_error: "gave up"; <at:escape-after>; function: AfterAnExpectation

Running: Outcomes.Escapes.TheRunGoesOn
Elapsed Time: <ticks> clock ticks.


Test Summary:
    4 test(s) were run.
    3 test(s) failed.
    Failed tests:
        root.Outcomes.Escapes.StandardException
        root.Outcomes.Escapes.OtherType
        root.Outcomes.Escapes.AfterAnExpectation
)"));
}

TEST_F(Outcomes, ExpectationsAreReportedTogetherInOrderWhenTheBodyEnds)
{
    EXPECT_EQ(Run(u"Outcomes.Expectations"), Expected(R"(Running tests (Outcomes.Expectations):
--------------------------------------
Running: Outcomes.Expectations.AllFailuresInOrder
the body went on
Elapsed Time: <ticks> clock ticks.
name.size() == 5u (6 vs 5); <at:expect-eq>; function: AllFailuresInOrder
name starts with "gad" ("widget"); <at:expect-that>; function: AllFailuresInOrder
Lookup(1) throws (nothing thrown); <at:expect-throws>; function: AllFailuresInOrder
0.5 is near 0.25 within 0.125 (0.5 vs 0.25, difference 0.25); <at:expect-near>; function: AllFailuresInOrder

Running: Outcomes.Expectations.ThenAFatalCheck
Elapsed Time: <ticks> clock ticks.
Lookup(0) == 0 (1 vs 0); <at:then-expect>; function: ThenAFatalCheck
Lookup(1) == 0 (2 vs 0); <at:then-check>; function: ThenAFatalCheck

Running: Outcomes.Expectations.EveryBadRow
Elapsed Time: <ticks> clock ticks.
value > 0 (-1 vs 0); <at:helper>; function: CheckPositive
    trace: checking -1; <at:trace>
value > 0 (0 vs 0); <at:helper>; function: CheckPositive
    trace: checking 0; <at:trace>

Running: Outcomes.Expectations.AllPass
Elapsed Time: <ticks> clock ticks.


Test Summary:
    4 test(s) were run.
    3 test(s) failed.
    Failed tests:
        root.Outcomes.Expectations.AllFailuresInOrder
        root.Outcomes.Expectations.ThenAFatalCheck
        root.Outcomes.Expectations.EveryBadRow
)"));
}

TEST_F(Outcomes, AFailureCarriesTheContextOfItsScope)
{
    EXPECT_EQ(Run(u"Outcomes.Context"), Expected(R"(Running tests (Outcomes.Context):
---------------------------------
Running: Outcomes.Context.InfoAndCapture
Elapsed Time: <ticks> clock ticks.
width * 2 == 7 (6 vs 7); <at:info>; function: InfoAndCapture
    info: shape 2 of box
    info: width := 3, label.size() := 3

Running: Outcomes.Context.EndsWithItsScope
Elapsed Time: <ticks> clock ticks.
false; <at:scope>; function: EndsWithItsScope
    info: outside the block


Test Summary:
    2 test(s) were run.
    2 test(s) failed.
    Failed tests:
        root.Outcomes.Context.InfoAndCapture
        root.Outcomes.Context.EndsWithItsScope
)"));
}

class HelperLibrary : public TeluvChecksTesting::ModuleTest
{
protected:
    HelperLibrary()
        : ModuleTest(TELUV_CHECKS_HELPER_LIBRARY_MODULE, "modules/HelperLibraryModule.cpp")
    {
    }
};

// A helper library's expectations are recorded in the calling case's run, not thrown, and
// carry the case's context lines before the helper's own.
TEST_F(HelperLibrary, ExpectationsReportIntoTheCallingCase)
{
    EXPECT_EQ(Run(u"HelperLibrary"), Expected(R"(Running tests (HelperLibrary):
------------------------------
Running: HelperLibrary.ExpectationsReportIntoTheCallingCase
Elapsed Time: <ticks> clock ticks.
value % 2 == 0 (1 vs 0); <at:even>; function: ExpectEven
    info: from the case
    info: checking 3
value % 2 == 0 (1 vs 0); <at:even>; function: ExpectEven
    info: from the case
    info: checking 5


Test Summary:
    1 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.HelperLibrary.ExpectationsReportIntoTheCallingCase
)"));
}

class Cxx17Module : public TeluvChecksTesting::ModuleTest
{
protected:
    Cxx17Module() : ModuleTest(TELUV_CHECKS_CXX17_MODULE, "modules/Cxx17Module.cpp") {}
};

// The same headers compiled as C++17 give the same run, checks and structures of cases.
TEST_F(Cxx17Module, RunsItsChecksAsInCxx20)
{
    EXPECT_EQ(Run(u"Cxx17"), Expected(R"(Running tests (Cxx17):
----------------------
Running: Cxx17.EveryCheckPasses
Elapsed Time: <ticks> clock ticks.

Running: Cxx17.FailuresReadAsInCxx20
Elapsed Time: <ticks> clock ticks.
Point{1, 2} == Point{2, 1} ((1, 2) vs (2, 1)); <at:cxx17-expect>; function: FailuresReadAsInCxx20
    info: in C++17
unexpected exception std::out_of_range: "late"; <at:cxx17-case>; function: FailuresReadAsInCxx20

Running: Cxx17.Sections run one leaf each
double 2
Elapsed Time: <ticks> clock ticks.
[When: tripled] steps == 4 (3 vs 4); <at:cxx17-leaf>; function: Sections run one leaf each

Running: Cxx17.FreshFixture
fixture 1
Elapsed Time: <ticks> clock ticks.

Running: Cxx17.Length[empty]
Elapsed Time: <ticks> clock ticks.

Running: Cxx17.Length[1]
Elapsed Time: <ticks> clock ticks.
row.size() < 2u (2 vs 2); <at:cxx17-row>; function: Length

Running: Cxx17.StartsEmpty[std::string]
Elapsed Time: <ticks> clock ticks.

Running: Cxx17.StartsEmpty[std::vector<int>]
Elapsed Time: <ticks> clock ticks.


Test Summary:
    8 test(s) were run.
    3 test(s) failed.
    Failed tests:
        root.Cxx17.FailuresReadAsInCxx20
        root.Cxx17.Sections run one leaf each
        root.Cxx17.Length[1]
)"));
}

} // namespace
