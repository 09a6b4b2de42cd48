/*
 * Checks how a selector narrows what a path has already chosen when the driver runs, lists,
 * enumerates or follows a given order. The fixture installs six cases in two suites, and with an
 * empty path their places in tree order, 0 to 5, are the indexes a selector is asked about. A
 * recording selector notes every question and answers from a fixed list, so a test can compare
 * what was asked with what reached the trace. Driver() also points the trace at the fixture's
 * stream, so the tests go through it before they read the text.
 */
#include <Teluv/CaseSelector.h>
#include <Teluv/DisabledTestCase.h>
#include <Teluv/TestDriver.h>

#include "Driver/DriverFixture.h"
#include "Support/TestCases.h"

#include <Teluv/TestFailure.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace Teluv
{
namespace
{

using TeluvTesting::Case;
using TeluvTesting::Suite;

// Records what it was offered and keeps the indexes it was told to keep.
class RecordingSelector final : public CaseSelector
{
public:
    // Without a list it declines every case, which is enough where only the questions matter.
    explicit RecordingSelector(std::vector<std::size_t> keep = {}) : mKeep(std::move(keep)) {}

    // The offer is recorded before the answer is worked out, so declined cases appear in `offered`
    // too.
    bool Selects(const UTF16String& qualifiedName, std::size_t index) override
    {
        offered.emplace_back(qualifiedName, index);
        return std::find(mKeep.begin(), mKeep.end(), index) != mKeep.end();
    }

    std::vector<std::pair<UTF16String, std::size_t>> offered;

private:
    std::vector<std::size_t> mKeep;
};

class CaseSelectorTest : public TeluvTesting::DriverFixture
{
protected:
    // The base class ends any earlier driver first, so these suites go into an empty tree. Math
    // comes first and takes indexes 0 to 4, the two "Dup" cases being 3 and 4, and Io.Read gets 5.
    void SetUp() override
    {
        DriverFixture::SetUp();
        TestDriver& driver = Driver();
        // "Add" and "AddMore" share a prefix; "Dup" is installed twice.
        driver.AddTest(Suite("Math", {new Case("Add"), new Case("AddMore"),
                                      new Case("Div", [](TestContext&)
                                               { ThrowTestFailure("b != 0", "M", 1, "Div"); }),
                                      new Case("Dup"), new Case("Dup")}));
        driver.AddTest(Suite("Io", {new Case("Read")}));
    }
};

// As a path, "Math.Add" is also the beginning of "Math.AddMore", so the exact selector has to
// remove the neighbour. Its names are written in full, with "root.", while the path and the trace
// do without it.
TEST_F(CaseSelectorTest, ExactSelectionRunsTheNamedCaseAloneWhereThePathTakesItsNeighbourToo)
{
    ExactCaseSelector exact({u"root.Math.Add"});
    Driver().Run(u"Math.Add", exact);
    EXPECT_EQ(Text(), R"(Running tests (Math.Add):
-------------------------
Running: Math.Add
Elapsed Time: <ticks> clock ticks.


Test Summary:
    1 test(s) were run.
    0 test(s) failed.
)");
}

TEST_F(CaseSelectorTest, ASelectorNarrowsAListingAndKeepsBothCopiesOfADuplicateName)
{
    // "root.Math.add" differs from an installed name only in case and brings nothing into the
    // listing: exact names are case-sensitive, though paths are not.
    ExactCaseSelector exact({u"root.Math.Dup", u"root.Io.Read", u"root.Math.add"});
    Driver().List(u"", exact);
    EXPECT_EQ(Text(), "Installed tests:\n----------------\nMath.Dup\nMath.Dup\nIo.Read\n\n");
}

// The path "math" selects the suite "Math" whatever its case, and Io.Read is never offered. The
// recorder declines all five cases, which does not stop the later ones from being offered.
TEST_F(CaseSelectorTest, EveryCaseThePathSelectsIsOfferedOnceInTreeOrderWithItsIndex)
{
    RecordingSelector recorder;
    Driver().Enumerate(u"math", recorder);
    const std::vector<std::pair<UTF16String, std::size_t>> expected = {
        {u"root.Math.Add", 0}, {u"root.Math.AddMore", 1}, {u"root.Math.Div", 2},
        {u"root.Math.Dup", 3}, {u"root.Math.Dup", 4}};
    EXPECT_EQ(recorder.offered, expected);
    EXPECT_EQ(Text(), "") << "an enumeration writes nothing";
}

TEST_F(CaseSelectorTest, CasesLeftOutAreNeitherRunNorCountedAndTheNextRunIsUnnarrowed)
{
    // Every other case, as one of two shards would take them.
    RecordingSelector shard({1, 3, 5});
    // All six cases are asked about, but only AddMore (1), the first Dup (3) and Io.Read (5) run.
    // Div (2), which would fail, is left out, hence no failures in the summary.
    Driver().Run(u"", shard);
    EXPECT_EQ(shard.offered.size(), 6u);
    EXPECT_EQ(Text(), R"(Running tests:
--------------
Running: Math.AddMore
Elapsed Time: <ticks> clock ticks.

Running: Math.Dup
Elapsed Time: <ticks> clock ticks.

Running: Io.Read
Elapsed Time: <ticks> clock ticks.


Test Summary:
    3 test(s) were run.
    0 test(s) failed.
)");

    // No selector is passed now, so Div has to run and fail; a shard still in force would have
    // declined index 2.
    out.Clear();
    Driver().Run(u"Math.Div");
    EXPECT_NE(Text().find("1 test(s) failed."), std::string::npos) << Text();
}

// The selector's exception must reach the caller of both Run and Enumerate.
TEST_F(CaseSelectorTest, ASelectorThatThrowsEndsTheWalkAndLeavesTheContextClean)
{
    struct Throwing final : CaseSelector
    {
        bool Selects(const UTF16String&, std::size_t) override
        {
            throw std::runtime_error("selector");
        }
    } throwing;
    EXPECT_THROW(Driver().Run(u"", throwing), std::runtime_error);
    EXPECT_THROW(Driver().Enumerate(u"", throwing), std::runtime_error);

    // Drops whatever the interrupted run wrote. The listing that follows would show too much if
    // the empty path were still in force, or throw if the selector were.
    out.Clear();
    Driver().List(u"Io");
    EXPECT_EQ(Text(), "Installed tests (Io):\n---------------------\nIo.Read\n\n");
}

// Indexes number only the cases that can run, so "On" is 0 although "Never" stands before it. The
// disabled case is never offered, yet it is listed when the case after it is kept.
TEST_F(CaseSelectorTest, ADisabledCaseTakesNoIndexAndIsListedBesideTheCaseAfterIt)
{
    Driver().AddTest(Suite("Off", {new DisabledTestCase(StdConstString("Never")), new Case("On")}));
    const std::vector<std::pair<UTF16String, std::size_t>> runnable = {{u"root.Off.On", 0}};

    RecordingSelector enumerated;
    Driver().Enumerate(u"Off", enumerated);
    EXPECT_EQ(enumerated.offered, runnable);

    RecordingSelector run({0});
    Driver().Run(u"Off", run);
    EXPECT_EQ(run.offered, runnable) << "a worker handed index 0 runs the case that runs";

    RecordingSelector listed({0});
    out.Clear();
    Driver().List(u"Off", listed);
    EXPECT_EQ(Text(), "Installed tests (Off):\n----------------------\nOff.Never (disabled)\nOff.On\n\n");
}

// Traced through the order 5, 2, 0, 9, 3: Io.Read runs, Div runs and fails, Add is asked about and
// declined, 9 leads to no question, and the first Dup runs. That makes four questions, three runs
// and one failure under a single heading and summary.
TEST_F(CaseSelectorTest, AnOrderedRunRunsTheGivenIndexesInTheirOrderAsOneRun)
{
    // Index 0 is declined when asked, 9 is past the selection.
    RecordingSelector selector({5, 2, 3});
    const std::vector<std::size_t> order{5, 2, 0, 9, 3};
    Driver().RunInOrder(u"", order.data(), order.size(), selector, true);
    const std::vector<std::pair<UTF16String, std::size_t>> asked = {
        {u"root.Io.Read", 5}, {u"root.Math.Div", 2}, {u"root.Math.Add", 0}, {u"root.Math.Dup", 3}};
    EXPECT_EQ(selector.offered, asked);
    EXPECT_EQ(Text(), R"(Running tests:
--------------
Running: Io.Read
Elapsed Time: <ticks> clock ticks.

Running: Math.Div
Elapsed Time: <ticks> clock ticks.
b != 0; file: M; line: 1; function: Div

Running: Math.Dup
Elapsed Time: <ticks> clock ticks.


Test Summary:
    3 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Math.Div
)");
}

// The path "Stop" alone sets the numbering: Ok is 0 and Error is 1, although six other cases come
// before them in the tree. The order 1, 0 starts with Error, which ends the sequence before Ok is
// asked about. Error still counts as run and failed.
TEST_F(CaseSelectorTest, AnOrderedRunEndsAtACaseThatEndsTheSequenceAndCountsThePathsIndexes)
{
    Driver().AddTest(Suite("Stop", {new Case("Ok"), new Case("Error", [](TestContext&)
                                                             { throw TestError(); })}));
    RecordingSelector selector({0, 1});
    const std::vector<std::size_t> order{1, 0};
    Driver().RunInOrder(u"Stop", order.data(), order.size(), selector, false);
    EXPECT_EQ(selector.offered.size(), 1u) << "nothing is asked of after the end";
    EXPECT_EQ(Text(), R"(Running tests (Stop):
---------------------
Test sequence terminated!

Test Summary:
    1 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Stop.Error
)");
}

} // namespace
} // namespace Teluv
