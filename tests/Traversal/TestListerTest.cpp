/*
 * Lets a TestLister walk a tree of suites and cases and compares the lines it writes to the
 * context's trace stream. The lister picks cases by the target paths held in the context and
 * prints their names without the leading root. Most tests go through the fixture's List helper;
 * the others build the lister themselves, to use another stream or to look at its path after the
 * walk. The last two put a suite that fails its validity check into the tree, once with a host
 * error that returns and once with one that throws.
 */
#include "Traversal/TestLister.h"

#include "Support/ContractProbe.h"
#include "Support/CountingBuffer.h"
#include "Support/TestCases.h"
#include "Support/Transcript.h"

#include <Teluv/TestContext.h>
#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <memory>

namespace Teluv
{
namespace
{

using TeluvTesting::Case;
using TeluvTesting::Readable;
using TeluvTesting::Suite;

// Math, Mathematics and Mail share their first letters, so that a prefix can select one, two or
// all three of them. Empty has no cases and must never produce a line.
class TestListerTest : public ::testing::Test
{
protected:
    TestListerTest()
        : tree(
              Suite("root", {Suite("Math", {new Case("Add"), new Case("Sub")}),
                             Suite("Mathematics", {new Case("Pi")}),
                             Suite("Mail", {new Case("Send")}), new Case("Top"), Suite("Empty", {}),
                             Suite("Outer", {Suite("Inner", {new Case("Deep")})})}))
    {
        context.SetTraceOut(out);
    }

    // Reset drops the target path, so that the next call selects by its own target alone; the
    // trace stream stays set. Text gathers in out, so a caller that lists more than once must
    // clear it in between.
    std::string List(const char16_t* target)
    {
        context.AddTargetPath(target);
        TestLister lister(context);
        tree->Accept(lister);
        context.Reset();
        return Readable(out.View());
    }

    std::unique_ptr<TestSuite> tree;
    TestContext context;
    kestova::oUTF16StringStream out;
};

TEST_F(TestListerTest, TheEmptyPathListsEveryCaseByItsNameBelowTheRoot)
{
    EXPECT_EQ(List(u""), "Math.Add\n"
                         "Math.Sub\n"
                         "Mathematics.Pi\n"
                         "Mail.Send\n"
                         "Top\n"
                         "Outer.Inner.Deep\n");
}

TEST_F(TestListerTest, APathSelectsByCharacterPrefixWithCapitalsFolded)
{
    struct Listing
    {
        const char16_t* target;
        const char* lines;
    };
    const Listing listings[] = {
        {u"Math", "Math.Add\nMath.Sub\nMathematics.Pi\n"},
        {u"math", "Math.Add\nMath.Sub\nMathematics.Pi\n"},
        {u"root.Ma", "Math.Add\nMath.Sub\nMathematics.Pi\nMail.Send\n"},
        {u"Math.Add", "Math.Add\n"},
        {u"Top", "Top\n"},
        {u"Outer.Inner", "Outer.Inner.Deep\n"},
        {u"Empty", ""},
        {u"Nothing", ""},
        {u"ROOT", ""},
    };
    for (const Listing& listing : listings)
    {
        out.Clear();
        EXPECT_EQ(List(listing.target), listing.lines) << "target " << Readable(listing.target);
    }
}

// Having no target differs from having an empty one: the empty path selects every case, no path
// selects none.
TEST_F(TestListerTest, WithNoTargetPathNothingIsListed)
{
    TestLister lister(context);
    tree->Accept(lister);
    EXPECT_EQ(Readable(out.View()), "");
}

TEST_F(TestListerTest, EveryLineIsFlushedAsItIsWritten)
{
    // A buffer that counts syncs: the listing of two cases flushes twice.
    TeluvTesting::CountingBuffer buffer;
    UTF16OutputStream counted(&buffer);
    context.SetTraceOut(counted);
    // The final dot keeps Mathematics out, which leaves Add and Sub: two lines and so two syncs.
    context.AddTargetPath(u"Math.");
    TestLister lister(context);
    tree->Accept(lister);
    EXPECT_EQ(buffer.Syncs(), 2);
}

// The hidden case would show up in the output if the walk went into the broken suite. The tree
// that receives the node owns it.
TeluvTesting::UnusableSuiteNode* BrokenSuite()
{
    auto* broken = new TeluvTesting::UnusableSuiteNode;
    broken->AddTest(new Case("Hidden"));
    return broken;
}

TEST_F(TestListerTest, ASuiteThatFailsItsCheckIsSkippedWhenTheHostErrorReturns)
{
    TeluvTesting::ContractRecorder recorder(kestova::config::ErrorMode::ReportAndReturn);
    std::unique_ptr<TestSuite> damaged(
        Suite("root", {Suite("A", {new Case("x")}), BrokenSuite(), new Case("y")}));
    context.AddTargetPath(u"");
    TestLister lister(context);
    damaged->Accept(lister);
    EXPECT_EQ(Readable(out.View()), "A.x\ny\n");
    // One dialog comes from entering the broken suite and one from leaving it, since a refused
    // enter is still followed by a leave. Neither changes the path, so it ends empty.
    EXPECT_EQ(TeluvTesting::ContractRecorder::Dialogs().size(), 2u);
    EXPECT_EQ(lister.CurrentPath(), u"");
}

TEST_F(TestListerTest, ASuiteThatFailsItsCheckEndsTheWalkWhenTheHostErrorThrows)
{
    TeluvTesting::ContractRecorder recorder(kestova::config::ErrorMode::Throw);
    std::unique_ptr<TestSuite> damaged(
        Suite("root", {Suite("A", {new Case("x")}), BrokenSuite(), new Case("y")}));
    context.AddTargetPath(u"");
    TestLister lister(context);
    EXPECT_THROW(damaged->Accept(lister), kestova::config::Error);
    EXPECT_EQ(Readable(out.View()), "A.x\n");
    // The exception skips the remaining leave calls, so the root's part stays in the path. "A." is
    // gone because that suite was left before the error.
    EXPECT_EQ(lister.CurrentPath(), u"root.");
}

} // namespace
} // namespace Teluv
