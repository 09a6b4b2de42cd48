/*
 * Exercises a test context on its own, with no runner: names are recorded as passed, failed or
 * skipped, and the summary and the stored lists are checked against them. The fixture joins the
 * context to an in-memory UTF-16 stream, so a printed summary can be read back as text. Other
 * tests cover which names the target paths select, what Reset clears, and where text goes when the
 * stream is replaced or was not set at all.
 */
#include <Teluv/TestContext.h>

#include "Support/CountingBuffer.h"
#include "Support/Transcript.h"

#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <vector>

namespace Teluv
{
namespace
{

using TeluvTesting::Readable;

class TestContextTest : public ::testing::Test
{
protected:
    // The stream is handed over in the constructor body, when both members are already built; in
    // an initialiser for context, out would not exist yet, since it is declared after it.
    TestContextTest() { context.SetTraceOut(out); }

    std::string Summary()
    {
        // Returns all that the stream holds, not just this summary, so a second call in one test
        // would return both texts.
        context.PrintSummary();
        return Readable(out.View());
    }

    TestContext context;
    kestova::oUTF16StringStream out;
};

TEST_F(TestContextTest, TheSummaryOfARunWithOneFailure)
{
    context.AddPassedTest(u"root.Math.Add");
    context.AddFailedTest(u"root.Math.Div");
    context.AddPassedTest(u"root.Math.Sub");
    EXPECT_EQ(Summary(), "Test Summary:\n"
                         "    3 test(s) were run.\n"
                         "    1 test(s) failed.\n"
                         "    Failed tests:\n"
                         "        root.Math.Div\n");
}

// The line comes only when some case was skipped, so a run without one reads as before.
TEST_F(TestContextTest, SkippedCasesCountAsRunAndNotAsFailed)
{
    // Two skipped and one failed make the 3 run, while the failed count stays at 1 and the skipped
    // names are not listed.
    context.AddSkippedTest(u"root.Net.Download");
    context.AddFailedTest(u"root.Math.Div");
    context.AddSkippedTest(u"root.Net.Upload");
    EXPECT_EQ(Summary(), "Test Summary:\n"
                         "    3 test(s) were run.\n"
                         "    1 test(s) failed.\n"
                         "    2 test(s) skipped.\n"
                         "    Failed tests:\n"
                         "        root.Math.Div\n");
}

// With nothing failed, the "Failed tests:" heading is left out along with the list.
TEST_F(TestContextTest, TheSummaryOfARunOfNoTestsHasThreeLines)
{
    EXPECT_EQ(Summary(), "Test Summary:\n"
                         "    0 test(s) were run.\n"
                         "    0 test(s) failed.\n");
}

TEST_F(TestContextTest, FailedTestsAreListedInTheOrderTheyFailedRepeatsIncluded)
{
    context.AddFailedTest(u"root.B");
    context.AddFailedTest(u"root.A");
    context.AddFailedTest(u"root.B");
    EXPECT_EQ(Summary(), "Test Summary:\n"
                         "    3 test(s) were run.\n"
                         "    3 test(s) failed.\n"
                         "    Failed tests:\n"
                         "        root.B\n"
                         "        root.A\n"
                         "        root.B\n");
}

TEST_F(TestContextTest, TheSummaryFlushesEachLine)
{
    TeluvTesting::CountingBuffer buffer;
    UTF16OutputStream counted(&buffer);
    context.SetTraceOut(counted);
    context.AddFailedTest(u"root.A");
    context.PrintSummary();
    // One flush per line: the heading, the two counts, "Failed tests:" and the single name make 5.
    EXPECT_EQ(buffer.Syncs(), 5);
}

TEST_F(TestContextTest, TargetPathsAreStoredNormalisedAndSelectTogether)
{
    EXPECT_FALSE(context.IsSelected(u"root.Math.Add")) << "no target path selects nothing";
    // Written without "root.", yet it has to select names recorded under root.
    context.AddTargetPath(u"Math");
    context.AddTargetPath(u"root.Math"); // the same path once normalised
    context.AddTargetPath(u"Io");
    EXPECT_TRUE(context.IsSelected(u"root.Math.Add"));
    EXPECT_TRUE(context.IsSelected(u"root.Io.Read"));
    EXPECT_FALSE(context.IsSelected(u"root.Net.Send"));
    EXPECT_FALSE(context.IsSelected(u"")) << "an empty name is never selected";
}

TEST_F(TestContextTest, ResetClearsEverythingButTheTraceStream)
{
    // An empty path would select root.A, so the check after Reset fails if the path survives.
    context.AddTargetPath(u"");
    context.SetVerbose(true);
    context.TerminateSequence();
    context.AddPassedTest(u"root.A");
    context.AddFailedTest(u"root.B");
    context.AddSkippedTest(u"root.C");

    context.Reset();

    EXPECT_FALSE(context.IsSelected(u"root.A"));
    EXPECT_FALSE(context.IsVerbose());
    EXPECT_FALSE(context.IsSequenceTerminated());
    EXPECT_TRUE(context.PassedTests().empty());
    EXPECT_TRUE(context.FailedTests().empty());
    EXPECT_TRUE(context.SkippedTests().empty());
    // Compared by address: it must be the very stream object set by the fixture.
    EXPECT_EQ(&context.TraceOut(), &out);
}

// The passed names are kept coded against the one before; each must come back whole, in
// order, and the run after a Reset must not be coded against the last one before it.
TEST_F(TestContextTest, PassedNamesComeBackAsTheyWereAdded)
{
    // Each neighbour strains the coding differently: an exact repeat, a longer name sharing 13
    // units ("root.Math.Add"), a shorter one that is a pure prefix, an empty name with nothing to
    // share, non-ASCII letters, a surrogate pair, and 300 units, more than one byte can count.
    const std::vector<UTF16String> names = {
        u"root.Math.Add", u"root.Math.Add", u"root.Math.Addition", u"root.Math", u"root.Zed",
        u"", u"root.Größe.Ä", u"root.Größe.\U0001F600", UTF16String(300, u'x'), u"root.Math.Add",
    };
    for (const UTF16String& name : names)
    {
        context.AddPassedTest(name);
    }
    EXPECT_EQ(context.PassedTests(), names);
    EXPECT_EQ(context.PassedCount(), names.size());
    EXPECT_EQ(Summary(), "Test Summary:\n"
                         "    10 test(s) were run.\n"
                         "    0 test(s) failed.\n");

    context.Reset();
    // Shares "root.Math." with the last name added before the Reset, so a leftover predecessor
    // would show up here as a wrong name.
    context.AddPassedTest(u"root.Math.Sub");
    EXPECT_EQ(context.PassedTests(), std::vector<UTF16String>{u"root.Math.Sub"});
    EXPECT_EQ(context.PassedCount(), 1u);
}

TEST_F(TestContextTest, TextGoesToTheStreamSetLast)
{
    kestova::oUTF16StringStream other;
    context.SetTraceOut(other);
    context.PrintSummary();
    EXPECT_EQ(Readable(out.View()), "");
    EXPECT_NE(Readable(other.View()), "");
}

// Uses a bare context, because the fixture's constructor would already have set a stream.
TEST(TestContextTraceOut, BeforeAnyStreamIsSetWritesAreAcceptedAndDropped)
{
    TestContext context;
    UTF16OutputStream& out = context.TraceOut();
    out << u"lost" << 42;
    kestova::EndLine(out);
    // A stream without a working buffer would have gone bad on the first write.
    EXPECT_TRUE(out.good());
    context.AddFailedTest(u"root.A");
    context.PrintSummary(); // harmless
    EXPECT_TRUE(context.TraceOut().good());
}

} // namespace
} // namespace Teluv
