/*
 * Runs small trees of cases through a TestRunner and compares the whole transcript, along with the
 * passed and failed names left in the context. The fixture's Run sets the target path and the
 * verbose flag, walks the tree with one runner and masks the clock ticks, which differ between
 * runs. A failed check lets the walk go on, while any other exception ends it. The remaining tests
 * cover selection, logs shared by equal names, flushing, and a pass that cannot be recorded.
 */
#include "Execution/TestRunner.h"

#include "Support/AllocationFailure.h"
#include "Support/CountingBuffer.h"
#include "Support/TestCases.h"
#include "Support/Transcript.h"

#include <Teluv/TestContext.h>
#include <Teluv/TestFailure.h>
#include <Teluv/TestFunction.h>
#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Teluv
{
namespace
{

using TeluvTesting::Case;
using TeluvTesting::Readable;
using TeluvTesting::Suite;
using TeluvTesting::WithTicksMasked;
using Names = std::vector<UTF16String>;

void Pass(TestContext&) {}

void FailDiv(TestContext&)
{
    ThrowTestFailure("b != 0", "MathTests", 42, "Div");
}

void ThrowTestError(TestContext&)
{
    throw TestError();
}

// Overrides what() so that a test can make it return any pointer, null included. It keeps only the
// pointer, so the text must outlive the exception; the string literals used here do.
class DescribedError : public Exception
{
public:
    explicit DescribedError(const char* text) : mText(text) {}
    const char* what() const noexcept override { return mText; }

private:
    const char* mText;
};

class TestRunnerTest : public ::testing::Test
{
protected:
    TestRunnerTest() { context.SetTraceOut(out); }

    // A run as the driver makes it: target path, verbose flag, one runner for the walk.
    std::string Run(TestSuite& root, const char16_t* target = u"", bool verbose = true)
    {
        // Paths add up in the context, so a second Run in one test would select by both targets,
        // and the returned text would hold both transcripts.
        context.AddTargetPath(target);
        context.SetVerbose(verbose);
        TestRunner runner(context);
        root.Accept(runner);
        // Checked here so that every test using Run also covers it, including those whose walk is
        // cut short.
        EXPECT_EQ(runner.CurrentPath(), u"") << "every entered suite is left";
        return WithTicksMasked(out.View());
    }

    TestContext context;
    kestova::oUTF16StringStream out;
};

// The transcript shows "Math.Add" while the context records "root.Math.Add". Sqrt's error counts
// as a failure and ends the run, so Sub appears in neither list.
TEST_F(TestRunnerTest, PassFailureAndErrorThenTheRunStops)
{
    std::unique_ptr<TestSuite> root(
        Suite("root", {Suite("Math", {new Case("Add", Pass), new Case("Div", FailDiv),
                                      new Case("Sqrt", ThrowTestError), new Case("Sub", Pass)})}));

    EXPECT_EQ(Run(*root), R"(Running: Math.Add
Elapsed Time: <ticks> clock ticks.

Running: Math.Div
Elapsed Time: <ticks> clock ticks.
b != 0; file: MathTests; line: 42; function: Div

Running: Math.Sqrt
Elapsed Time: <ticks> clock ticks.
class TestError!

Test sequence terminated!
)");
    EXPECT_EQ(context.PassedTests(), (Names{u"root.Math.Add"}));
    EXPECT_EQ(context.FailedTests(), (Names{u"root.Math.Div", u"root.Math.Sqrt"}));
    EXPECT_TRUE(context.IsSequenceTerminated());
}

// The case that follows sits in another suite, so both the rest of the walk and the move to the
// next suite are covered.
TEST_F(TestRunnerTest, AfterAFailedCheckTheRunGoesOnAcrossSuites)
{
    std::unique_ptr<TestSuite> root(
        Suite("root", {Suite("A", {new Case("x", FailDiv)}), Suite("B", {new Case("y", Pass)})}));
    EXPECT_EQ(Run(*root), R"(Running: A.x
Elapsed Time: <ticks> clock ticks.
b != 0; file: MathTests; line: 42; function: Div

Running: B.y
Elapsed Time: <ticks> clock ticks.

)");
    EXPECT_FALSE(context.IsSequenceTerminated());
}

// One thing a body can throw, with the line the runner must log for it; the description also
// becomes the name of the test.
struct ThrowCase
{
    const char* description;
    Case::Body body;
    const char* outcomeLine;

    friend void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.description; }
};

class TestRunnerHandlers : public TestRunnerTest, public ::testing::WithParamInterface<ThrowCase>
{
};

TEST_P(TestRunnerHandlers, AnythingButAFailedCheckIsLoggedAndEndsTheRun)
{
    const ThrowCase& c = GetParam();
    std::unique_ptr<TestSuite> root(
        Suite("root", {Suite("S", {new Case("Bad", c.body), new Case("Never", Pass)})}));

    // The outcome line is written even when it is empty, so an empty text leaves two blank lines
    // before the termination line instead of one.
    EXPECT_EQ(Run(*root), std::string("Running: S.Bad\n"
                                      "Elapsed Time: <ticks> clock ticks.\n") +
                              c.outcomeLine + "\n\nTest sequence terminated!\n");
    EXPECT_TRUE(context.PassedTests().empty());
    EXPECT_EQ(context.FailedTests(), (Names{u"root.S.Bad"}));
}

// A TestError is logged by a fixed line and its text is ignored, while other members of the
// Exception family are logged by their what(), a null one as empty. An int and the standard
// exceptions fall outside that family and share "Unknown Error!". Descriptions must be unique and
// made of letters and digits, since they serve as test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestRunnerHandlers,
    ::testing::Values(
        ThrowCase{"TestError", ThrowTestError, "class TestError!"},
        ThrowCase{"TestErrorWithText", [](TestContext&) { throw TestError("ignored text"); },
                  "class TestError!"},
        ThrowCase{"Exception", [](TestContext&) { throw Exception("disk on fire"); },
                  "disk on fire"},
        ThrowCase{"DerivedException", [](TestContext&) { throw DescribedError("derived text"); },
                  "derived text"},
        ThrowCase{"ExceptionWithEmptyText", [](TestContext&) { throw DescribedError(""); }, ""},
        ThrowCase{"ExceptionWithNullText", [](TestContext&) { throw DescribedError(nullptr); }, ""},
        ThrowCase{"Int", [](TestContext&) { throw 7; }, "Unknown Error!"},
        ThrowCase{"StandardException", [](TestContext&) { throw std::runtime_error("std"); },
                  "Unknown Error!"},
        ThrowCase{"BadAlloc", [](TestContext&) { throw std::bad_alloc(); }, "Unknown Error!"}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) { return info.param.description; });

TEST_F(TestRunnerTest, AnExceptionTextKeepsEveryByteAsOneCodeUnit)
{
    std::unique_ptr<TestSuite> root(Suite(
        "root", {new Case("Bad", [](TestContext&) { throw DescribedError("caf\xC3\xA9"); })}));
    Run(*root);
    // Searches the raw UTF-16 text: the two bytes C3 A9 must arrive as two units, not decoded into
    // a single U+00E9.
    EXPECT_NE(out.View().find(u"caf\u00C3\u00A9\n"), std::u16string_view::npos);
}

// Both bodies raise the same counter, so a total of 1 together with the passed name shows that
// only Io.Read ran.
TEST_F(TestRunnerTest, UnselectedCasesAreNeitherRunNorReportedNorCounted)
{
    int runs = 0;
    std::unique_ptr<TestSuite> root(
        Suite("root", {Suite("Math", {new Case("Add", [&](TestContext&) { ++runs; })}),
                       Suite("Io", {new Case("Read", [&](TestContext&) { ++runs; })})}));
    EXPECT_EQ(Run(*root, u"Io"), R"(Running: Io.Read
Elapsed Time: <ticks> clock ticks.

)");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(context.PassedTests(), (Names{u"root.Io.Read"}));
}

// The root's name is dropped from what is shown but kept in what is recorded, so "Top" and
// "root.Top" are the same case.
TEST_F(TestRunnerTest, ACaseInTheRootIsShownByItsBareNameAndRecordedUnderRoot)
{
    std::unique_ptr<TestSuite> root(Suite("root", {new Case("Top", Pass)}));
    EXPECT_EQ(Run(*root), "Running: Top\nElapsed Time: <ticks> clock ticks.\n\n");
    EXPECT_EQ(context.PassedTests(), (Names{u"root.Top"}));
}

// The case writes straight to the trace stream while it runs; its log is written after it ends, so
// the elapsed time follows the case's own text.
TEST_F(TestRunnerTest, WhatACaseWritesComesBetweenItsRunningLineAndItsLog)
{
    std::unique_ptr<TestSuite> root(Suite("root", {new Case("Chatty",
                                                            [](TestContext& c)
                                                            {
                                                                c.TraceOut() << "said something";
                                                                kestova::EndLine(c.TraceOut());
                                                            })}));
    EXPECT_EQ(Run(*root), R"(Running: Chatty
said something
Elapsed Time: <ticks> clock ticks.

)");
}

// The second Twin passes, yet its report repeats the first one's lines before adding its own
// elapsed time, because the log is found by name. The outcomes stay separate: the name is recorded
// once as failed and once as passed.
TEST_F(TestRunnerTest, TwoCasesWithOneQualifiedNameShareTheirLog)
{
    std::unique_ptr<TestSuite> root(
        Suite("root", {Suite("S", {new Case("Twin", FailDiv), new Case("Twin", Pass)})}));
    EXPECT_EQ(Run(*root), R"(Running: S.Twin
Elapsed Time: <ticks> clock ticks.
b != 0; file: MathTests; line: 42; function: Div

Running: S.Twin
Elapsed Time: <ticks> clock ticks.
b != 0; file: MathTests; line: 42; function: Div
Elapsed Time: <ticks> clock ticks.

)");
    EXPECT_EQ(context.PassedTests(), (Names{u"root.S.Twin"}));
    EXPECT_EQ(context.FailedTests(), (Names{u"root.S.Twin"}));
}

TEST_F(TestRunnerTest, WithoutTheVerboseFlagOnlyTheTerminationIsWritten)
{
    std::unique_ptr<TestSuite> root(
        Suite("root", {new Case("a", Pass), new Case("b", FailDiv), new Case("c", ThrowTestError),
                       new Case("d", Pass)}));
    // Without the flag even the failure text of b is left out, so the recorded lists are the only
    // trace of it.
    EXPECT_EQ(Run(*root, u"", false), "Test sequence terminated!\n");
    EXPECT_EQ(context.PassedTests(), (Names{u"root.a"}));
    EXPECT_EQ(context.FailedTests(), (Names{u"root.b", u"root.c"}));
}

// The stop comes two suites below the root, with a case still waiting at each level: b2 beside it,
// a2 one level up, and c1 in a sibling suite. One shared counter catches any of them running.
TEST_F(TestRunnerTest, ARunEndedDeepInsideLeavesEverySuiteAndVisitsNothingMore)
{
    int laterRuns = 0;
    auto later = [&](TestContext&) { ++laterRuns; };
    std::unique_ptr<TestSuite> root(Suite(
        "root", {Suite("A", {Suite("B", {new Case("stop", ThrowTestError), new Case("b2", later)}),
                             new Case("a2", later)}),
                 Suite("C", {new Case("c1", later)})}));
    Run(*root); // checks the current path is empty afterwards
    EXPECT_EQ(laterRuns, 0);
}

TEST_F(TestRunnerTest, APassThatCannotBeRecordedCountsAsAFailureAndEndsTheRun)
{
#if !defined(TELUV_TESTS_REPLACE_OPERATOR_NEW)
    GTEST_SKIP() << "this build cannot replace the global operator new";
#endif
    // The pass is recorded inside the guarded block: the first entry of the passed list
    // needs memory, and that allocation fails.
    std::unique_ptr<TestSuite> root(
        Suite("root", {new Case("a", [](TestContext&) { TeluvTesting::FailNextAllocation(); }),
                       new Case("b", Pass)}));
    EXPECT_EQ(Run(*root), R"(Running: a
Elapsed Time: <ticks> clock ticks.
Unknown Error!

Test sequence terminated!
)");
    // Shows that the armed failure was really used up; were it still pending, the outcome above
    // would have another cause.
    EXPECT_FALSE(TeluvTesting::AllocationFailurePending());
    EXPECT_TRUE(context.PassedTests().empty());
    EXPECT_EQ(context.FailedTests(), (Names{u"root.a"}));
}

TEST_F(TestRunnerTest, EveryLineOnTheTraceStreamIsFlushed)
{
    // Counts flushes instead of keeping text, which is why the transcript returned by Run is
    // ignored here.
    TeluvTesting::CountingBuffer buffer;
    UTF16OutputStream counted(&buffer);
    context.SetTraceOut(counted);
    std::unique_ptr<TestSuite> root(
        Suite("root", {new Case("a", Pass), new Case("b", ThrowTestError)}));
    Run(*root);
    // Per case: its "Running: " line and its log; then the termination line.
    EXPECT_EQ(buffer.Syncs(), 5);
}

// A global, because CountCall is a plain function without parameters and has no other place to
// report to.
int gFunctionCalls = 0;
void CountCall()
{
    ++gFunctionCalls;
}

TEST_F(TestRunnerTest, ATestFunctionCallsItsFunctionOncePerRun)
{
    // The counter outlives the test, so it is reset in case the test is repeated in the same
    // process.
    gFunctionCalls = 0;
    TestFunction function(StdConstString("f"), CountCall);
    function.Run(context);
    function.Run(context);
    EXPECT_EQ(gFunctionCalls, 2);
}

} // namespace
} // namespace Teluv
