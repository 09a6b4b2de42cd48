/*
 * Drives a TestQualifier by hand and through whole walks, and checks the path it keeps: entering a
 * suite appends its name and a dot, and leaving takes both off again. A derived recorder notes the
 * path at each visit. The table test enters suites without leaving them, to look at the relative
 * path at its deepest point. The fixture tests pass in a suite that fails its validity check and
 * cover a host error that throws and one that returns.
 */
#include "Traversal/TestQualifier.h"

#include "Support/ContractProbe.h"
#include "Support/TestCases.h"
#include "Support/Transcript.h"

#include <Teluv/TestSuite.h>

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

// Notes the qualifier's view at every visit.
class PathRecorder : public TestQualifier
{
public:
    // The base call comes first, so the noted path already includes this suite. Its answer is
    // dropped and true returned, which keeps the walk going; a test that needs the base answer
    // must call TestQualifier's method by its qualified name.
    bool VisitEnterSelf(TestSuite& suite) override
    {
        TestQualifier::VisitEnterSelf(suite);
        seen.push_back("enter " + Readable(CurrentPath()));
        return true;
    }
    // A case adds nothing to the path. Its full name is the path plus its own name, with no
    // separator between them because a path that isn't empty already ends in a dot.
    bool VisitSelf(TestCaseBase& testCase) override
    {
        seen.push_back("case " + Readable(CurrentPath() + testCase.Name()) + " relative " +
                       Readable(RelativePath()));
        return true;
    }
    // Noted after the base has shortened the path, so the entry shows the parent's path, and for
    // the root an empty one.
    bool VisitLeaveSelf(TestSuite& suite) override
    {
        TestQualifier::VisitLeaveSelf(suite);
        seen.push_back("leave " + Readable(CurrentPath()));
        return true;
    }
    std::vector<std::string> seen;
};

using Seen = std::vector<std::string>;

TEST(TestQualifier, TracksTheCurrentPathAndTheRelativePathThroughAWalk)
{
    std::unique_ptr<TestSuite> root(
        Suite("root", {Suite("Math", {new Case("Add"), new Case("Sub")}), new Case("Top")}));
    PathRecorder recorder;
    root->Accept(recorder);
    EXPECT_EQ(recorder.seen,
              (Seen{"enter root.", "enter root.Math.", "case root.Math.Add relative Math.",
                    "case root.Math.Sub relative Math.", "leave root.", "case root.Top relative ",
                    "leave "}));
    EXPECT_EQ(recorder.CurrentPath(), u"");
}

// Leaving "a.b" must take off four characters, the name and its dot. Cutting back to the previous
// dot instead would leave "root.a.". The suite with the empty name adds just a dot, hence the two
// dots in "root.a.b..".
TEST(TestQualifier, ASuiteNameWithSeparatorsIsAddedAndRemovedWhole)
{
    std::unique_ptr<TestSuite> root(
        Suite("root", {Suite("a.b", {Suite("", {new Case("x")})}), new Case("y")}));
    PathRecorder recorder;
    root->Accept(recorder);
    EXPECT_EQ(recorder.seen, (Seen{"enter root.", "enter root.a.b.", "enter root.a.b..",
                                   "case root.a.b..x relative a.b..", "leave root.a.b.",
                                   "leave root.", "case root.y relative ", "leave "}));
}

struct RelativeCase
{
    std::vector<const char*> suites; // entered in order
    const char* relative;

    // The brackets make an empty suite name visible in the output, as [].
    friend void PrintTo(const RelativeCase& c, std::ostream* os)
    {
        for (const char* suite : c.suites)
        {
            *os << '[' << suite << ']';
        }
    }
};

class TestQualifierRelativePath : public ::testing::TestWithParam<RelativeCase>
{
};

TEST_P(TestQualifierRelativePath, DropsTheFirstSegmentAndTheSeparatorsRightAfterIt)
{
    PathRecorder qualifier;
    std::vector<std::unique_ptr<TestSuite>> suites;
    for (const char* name : GetParam().suites)
    {
        suites.push_back(std::make_unique<TestSuite>(name));
        // No leave follows, so the path keeps growing with each suite in the row.
        qualifier.VisitEnterSelf(*suites.back());
    }
    EXPECT_EQ(Readable(qualifier.RelativePath()), GetParam().relative);
}

// For root, "" and X the path is "root..X."; the first segment and both dots after it go, leaving
// "X.". In "root.A..B." the double dot comes later and is kept. In ".Math." the first segment is
// empty, so only the dot is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestQualifierRelativePath,
    ::testing::Values(RelativeCase{{}, ""}, RelativeCase{{"root"}, ""},
                      RelativeCase{{"root", "Math"}, "Math."},
                      RelativeCase{{"root", "Math", "Trig"}, "Math.Trig."},
                      RelativeCase{{"root", "", "X"}, "X."},         // root..X.
                      RelativeCase{{"root", "A", "", "B"}, "A..B."}, // root.A..B.
                      RelativeCase{{"root", "", ""}, ""},            // root... : all skipped
                      RelativeCase{{"", "Math"}, "Math."}));         // .Math.

// The path "root." has 5 characters, but leaving the longer suite would take off 19, its 18 and a
// dot. The error must come before any change, so that the path survives it.
TEST(TestQualifier, AnUnbalancedLeaveRaisesALengthErrorAndKeepsThePath)
{
    PathRecorder qualifier;
    TestSuite root("root");
    TestSuite longer("a-much-longer-name");
    qualifier.VisitEnterSelf(root);
    EXPECT_THROW(qualifier.VisitLeaveSelf(longer), std::length_error);
    EXPECT_EQ(qualifier.CurrentPath(), u"root.");
}

class TestQualifierContract : public ::testing::Test
{
protected:
    TeluvTesting::UnusableSuite unusable;
    PathRecorder qualifier;
    TestSuite root{"root"};
};

TEST_F(TestQualifierContract, AnUnusableSuiteIsReportedThroughTheDialogAndTheHostError)
{
    TeluvTesting::ContractRecorder recorder(kestova::config::ErrorMode::Throw);
    qualifier.VisitEnterSelf(root);

    // EXPECT_THROW checks only the type; catching the error here gives access to its fields.
    try
    {
        qualifier.VisitEnterSelf(unusable.Get());
        FAIL() << "the host's error was not raised";
    }
    catch (const kestova::config::Error& error)
    {
        EXPECT_EQ(error.Level(), kestova::config::kErrorLevelError);
        // The key holds an identifier, an equals sign and the message; what() gives just the part
        // after the equals sign.
        EXPECT_EQ(error.Key(), "$$$/kestova/utility/Error/Contract/InputContractViolation="
                               "An input contract violation has occurred!");
        EXPECT_STREQ(error.what(), "An input contract violation has occurred!");
        EXPECT_EQ(error.Code(), 105u);
        EXPECT_EQ(error.Source(), 25);
        EXPECT_TRUE(error.IsContractViolation());
    }
    EXPECT_THROW(qualifier.VisitLeaveSelf(unusable.Get()), kestova::config::Error);

    // Both calls threw, yet both dialogs are recorded, so the dialog is raised before the host
    // error. Each text names the method that made the check.
    EXPECT_EQ(TeluvTesting::ContractRecorder::Dialogs(),
              (Seen{"IsValidObject(inTestSuite) | ..\\..\\Src\\TestQualifier.cpp | "
                    "Teluv::TestQualifier::VisitEnterSelf | 55",
                    "IsValidObject(inTestSuite) | ..\\..\\Src\\TestQualifier.cpp | "
                    "Teluv::TestQualifier::VisitLeaveSelf | 67"}));
    EXPECT_EQ(qualifier.CurrentPath(), u"root.");
}

TEST_F(TestQualifierContract, WhenTheHostErrorReturnsTheSuiteIsRefusedAndThePathUnchanged)
{
    TeluvTesting::ContractRecorder recorder(kestova::config::ErrorMode::ReportAndReturn);
    qualifier.VisitEnterSelf(root);

    // The qualified call bypasses PathRecorder's override, which would answer true whatever the
    // base returned.
    EXPECT_FALSE(qualifier.TestQualifier::VisitEnterSelf(unusable.Get()));
    EXPECT_EQ(qualifier.CurrentPath(), u"root.");
    EXPECT_FALSE(qualifier.TestQualifier::VisitLeaveSelf(unusable.Get()));
    EXPECT_EQ(qualifier.CurrentPath(), u"root.");
    EXPECT_EQ(TeluvTesting::ContractRecorder::Dialogs().size(), 2u);
}

TEST_F(TestQualifierContract, UsableSuitesRaiseNoDialog)
{
    // In this mode a wrongly failed check would also break off the walk with an exception, not
    // just leave a dialog.
    TeluvTesting::ContractRecorder recorder(kestova::config::ErrorMode::Throw);
    std::unique_ptr<TestSuite> tree(Suite("root", {Suite("A", {new Case("x")})}));
    tree->Accept(qualifier);
    EXPECT_TRUE(TeluvTesting::ContractRecorder::Dialogs().empty());
}

} // namespace
} // namespace Teluv
