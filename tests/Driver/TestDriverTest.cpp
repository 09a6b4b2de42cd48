/*
 * Checks the life of the single driver and what its runs and listings write and leave behind.
 * Instance makes the driver on demand and Terminate destroys it with its tree; the fixture calls
 * Terminate around each test, so each one starts with an empty tree. Most tests add suites, call
 * Run or List, and compare the text caught in the fixture's stream. Others inspect the context
 * afterwards, because one context serves every call on a driver and must not carry a path or flags
 * from one to the next.
 */
#include <Teluv/TestDriver.h>

#include "Driver/DriverFixture.h"
#include "Support/ContractProbe.h"
#include "Support/TestCases.h"

#include <Teluv/TestFailure.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Teluv
{
namespace
{

using TeluvTesting::Case;
using TeluvTesting::Suite;

using TestDriverTest = TeluvTesting::DriverFixture;

TEST_F(TestDriverTest, InstanceMakesOneDriverWithARootSuiteNamedRoot)
{
    TestDriver* first = TestDriver::Instance();
    EXPECT_EQ(TestDriver::Instance(), first);
    EXPECT_EQ(first->Root().Name(), u"root");
}

// The tree owns its cases, so Terminate must destroy the watched one. Driver() then makes a new
// driver, whose listing has only the heading.
TEST_F(TestDriverTest, TerminateDestroysTheTreeAndALaterInstanceStartsEmpty)
{
    bool destroyed = false;
    TestDriver::Instance()->AddTest(new TeluvTesting::WatchedCase("w", destroyed));
    TestDriver::Terminate();
    EXPECT_TRUE(destroyed);
    TestDriver::Terminate(); // with no driver: harmless

    Driver().List(u"");
    EXPECT_EQ(Text(), "Installed tests:\n----------------\n\n");
}

// The dashes match the heading's length: "Installed tests (Math.Add):" has 16 characters up to the
// bracket and 11 from it, which makes 27. The path is shown exactly as passed, "root." included.
TEST_F(TestDriverTest, HeadingsShowThePathAsPassedOverAsManyDashes)
{
    struct Heading
    {
        bool run;
        const char16_t* path;
        std::string expected;
    };
    const Heading headings[] = {
        {false, u"", "Installed tests:\n" + std::string(16, '-') + "\n"},
        {false, u"Math.Add", "Installed tests (Math.Add):\n" + std::string(27, '-') + "\n"},
        {true, u"x", "Running tests (x):\n" + std::string(18, '-') + "\n"},
        {true, u"Math", "Running tests (Math):\n" + std::string(21, '-') + "\n"},
        {true, u"root.Math", "Running tests (root.Math):\n" + std::string(26, '-') + "\n"},
    };
    for (const Heading& heading : headings)
    {
        // The stream gathers the text of all calls, so it is emptied to put each heading at its
        // very start.
        out.Clear();
        heading.run ? Driver().Run(heading.path) : Driver().List(heading.path);
        // Only as much as the expected heading is compared; the summary a run adds after it does
        // not matter here.
        EXPECT_EQ(Text().substr(0, heading.expected.size()), heading.expected);
    }
}

// Both calls write to one stream, so the expected text is the listing followed by the run. The
// path "math" finds the suite "Math", but the heading keeps the caller's spelling. The summary
// names the failed case in full, with "root.".
TEST_F(TestDriverTest, ARunEndsWithALineBreakAndTheSummaryAndAListingWithALineBreakOnly)
{
    Driver().AddTest(
        Suite("Math", {new Case("Add"),
                       new Case("Div", [](TestContext&)
                                { ThrowTestFailure("b != 0", "MathTests", 42, "Div"); })}));
    Driver().List(u"Math");
    Driver().Run(u"math");
    EXPECT_EQ(Text(), R"(Installed tests (Math):
-----------------------
Math.Add
Math.Div

Running tests (math):
---------------------
Running: Math.Add
Elapsed Time: <ticks> clock ticks.

Running: Math.Div
Elapsed Time: <ticks> clock ticks.
b != 0; file: MathTests; line: 42; function: Div


Test Summary:
    2 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Math.Div
)");
}

// The case in B throws TestError, which ends the sequence. If that flag or the path "B" outlived
// the run, the listing of A would come out wrong.
TEST_F(TestDriverTest, EachCallSelectsOnlyWithItsOwnPathAndLeavesTheContextClean)
{
    Driver().AddTest(Suite("A", {new Case("x")}));
    Driver().AddTest(Suite("B", {new Case("y", [](TestContext&) { throw TestError(); })}));
    Driver().Run(u"B");
    out.Clear();
    Driver().List(u"A");
    EXPECT_EQ(Text(), "Installed tests (A):\n--------------------\nA.x\n\n");

    TestContext& context = Driver().Context();
    EXPECT_FALSE(context.IsSequenceTerminated());
    EXPECT_FALSE(context.IsVerbose());
    // The listing has just selected this very case, so a true answer would mean its path was still
    // set.
    EXPECT_FALSE(context.IsSelected(u"root.A.x"));
    EXPECT_TRUE(context.PassedTests().empty());
    EXPECT_TRUE(context.FailedTests().empty());
}

TEST_F(TestDriverTest, AWalkEndedByAnExceptionLeavesACleanContextForTheNextCall)
{
    // A suite that fails its check, with the host's error thrown, ends the walk.
    TeluvTesting::ContractRecorder recorder(kestova::config::ErrorMode::Throw);
    // This case ends the sequence if it is run, and the suite added after it makes the walk throw.
    // The path "Nothing" matches no case and the walk throws all the same, so it reaches that
    // suite without a match.
    Driver().AddTest(Suite("A", {new Case("x", [](TestContext&) { throw TestError(); })}));
    Driver().AddTest(new TeluvTesting::UnusableSuiteNode);

    EXPECT_THROW(Driver().Run(u"Nothing"), kestova::config::Error);
    EXPECT_THROW(Driver().List(u"A"), kestova::config::Error);

    // Neither the path of the failed run nor its flags carry over.
    TestContext& context = Driver().Context();
    // True here would mean that the path of the failed run was still in force.
    EXPECT_FALSE(context.IsSelected(u"root.Nothing"));
    EXPECT_FALSE(context.IsSelected(u"root.A.x"));
    EXPECT_FALSE(context.IsVerbose());
    EXPECT_EQ(&context.TraceOut(), &out) << "the trace stream carries over";
}

// Eight threads spin until `go` is set, so that their first calls to Instance come as close
// together as possible. Their results must all be the same pointer.
TEST_F(TestDriverTest, TheDriverIsMadeOnceWhenManyThreadsAskAtOnce)
{
    std::atomic<bool> go{false};
    std::vector<TestDriver*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index)
    {
        // `index` is captured by value because the loop goes on changing it. The rest is captured
        // by reference, which holds because every thread is joined before the test ends. Each
        // thread writes only its own element of a vector that never changes size, so no lock is
        // needed.
        threads.emplace_back(
            [&, index]
            {
                while (!go)
                {
                }
                seen[index] = TestDriver::Instance();
            });
    }
    go = true;
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (TestDriver* driver : seen)
    {
        EXPECT_EQ(driver, seen[0]);
    }
    // The elements start as null, so equality alone would also hold if no thread had got a driver.
    EXPECT_NE(seen[0], nullptr);
}

} // namespace
} // namespace Teluv
