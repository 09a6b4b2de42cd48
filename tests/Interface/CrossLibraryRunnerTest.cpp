// The runner in the unit-testing library tells apart what cases of another shared library
// throw.
#include <Teluv/UnitTesting.h>

#include "Support/Transcript.h"

#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

namespace
{

using TeluvTesting::WithTicksMasked;

// Runs a path through the one driver and returns only the part of the transcript that concerns the
// cases, in a form that can be compared with fixed text.
class CrossLibraryRunner : public ::testing::Test
{
protected:
    // googletest calls this pair for each test suite built on the fixture, so the parameterised
    // suite installs the tests for itself and does not depend on a driver the other one has
    // terminated.
    static void SetUpTestSuite() { Teluv::TestRegistry::InstallRegisteredTests(); }
    static void TearDownTestSuite() { Teluv::TestDriver::Terminate(); }

    std::string Run(const char16_t* path)
    {
        kestova::oUTF16StringStream out;
        Teluv::TestDriver* driver = Teluv::TestDriver::Instance();
        // The stream lives only as long as this call while the driver stays, so each call must set
        // its own before running.
        driver->Context().SetTraceOut(out);
        driver->Run(path);
        const std::string text = WithTicksMasked(out.View());
        // The part between the heading and the summary.
        const std::size_t begin = text.find("Running: ");
        const std::size_t end = text.find("\nTest Summary:");
        // With either marker absent the whole text comes back, so a failed comparison shows what
        // was really written. Otherwise the cut falls just before the newline that precedes the
        // summary.
        return begin == std::string::npos || end == std::string::npos
                   ? text
                   : text.substr(begin, end - begin);
    }
};

struct Outcome
{
    const char16_t* path;
    const char* report;

    // googletest finds this by argument-dependent lookup and names a failing parameter by its
    // path.
    friend void PrintTo(const Outcome& outcome, std::ostream* os)
    {
        *os << TeluvTesting::Readable(outcome.path);
    }
};

class CrossLibraryOutcomes : public CrossLibraryRunner,
                             public ::testing::WithParamInterface<Outcome>
{
};

TEST_P(CrossLibraryOutcomes, AreReportedAsTheHandlerTableSays)
{
    EXPECT_EQ(Run(GetParam().path), GetParam().report);
}

// A failed check and a TestFailure leave only their message, while every other throw here adds
// "Test sequence terminated!". Standard and Int share "Unknown Error!", so their own text or value
// does not reach the report.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrossLibraryOutcomes,
    ::testing::Values(
        Outcome{u"Throwing.Pass", "Running: Throwing.Pass\nElapsed Time: <ticks> clock ticks.\n\n"},
        Outcome{u"Throwing.Check", "Running: Throwing.Check\nElapsed Time: <ticks> clock ticks.\n"
                                   "x == 1; file: Module.cpp; line: 7; function: Check\n\n"},
        Outcome{u"Throwing.Failure",
                "Running: Throwing.Failure\nElapsed Time: <ticks> clock ticks.\n"
                "thrown by the module\n\n"},
        Outcome{u"Throwing.Error", "Running: Throwing.Error\nElapsed Time: <ticks> clock ticks.\n"
                                   "class TestError!\n\nTest sequence terminated!\n"},
        Outcome{u"Throwing.Derived",
                "Running: Throwing.Derived\nElapsed Time: <ticks> clock ticks.\n"
                "module error text\n\nTest sequence terminated!\n"},
        Outcome{u"Throwing.Standard",
                "Running: Throwing.Standard\nElapsed Time: <ticks> clock ticks.\n"
                "Unknown Error!\n\nTest sequence terminated!\n"},
        Outcome{u"Throwing.Int", "Running: Throwing.Int\nElapsed Time: <ticks> clock ticks.\n"
                                 "Unknown Error!\n\nTest sequence terminated!\n"}));

// The expected text ends with Throwing.Error: Derived, Standard and Int, which the table above
// runs by path, must not appear once an error has ended the sequence.
TEST_F(CrossLibraryRunner, AFailedCheckLetsTheRunGoOnToTheFirstErrorOnly)
{
    EXPECT_EQ(Run(u"Throwing"), R"(Running: Throwing.Pass
Elapsed Time: <ticks> clock ticks.

Running: Throwing.Check
Elapsed Time: <ticks> clock ticks.
x == 1; file: Module.cpp; line: 7; function: Check

Running: Throwing.Failure
Elapsed Time: <ticks> clock ticks.
thrown by the module

Running: Throwing.Error
Elapsed Time: <ticks> clock ticks.
class TestError!

Test sequence terminated!
)");
}

} // namespace
