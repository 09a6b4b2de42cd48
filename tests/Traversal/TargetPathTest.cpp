/*
 * Checks the two steps that decide whether a typed path selects a test. Normalise puts "root." in
 * front of a path unless it already begins with "root", and Matches compares the result with the
 * start of a qualified name. Tables of cases drive both, and the selection table chains them, so
 * that each row starts from what the user typed.
 */
#include "Traversal/TargetPath.h"

#include "Support/Transcript.h"

#include <gtest/gtest.h>

namespace Teluv
{
namespace
{

struct NormaliseCase
{
    const char16_t* path;
    const char16_t* normalised;

    // GoogleTest finds this by argument-dependent lookup and uses it to show the case in readable
    // form.
    friend void PrintTo(const NormaliseCase& c, std::ostream* os)
    {
        *os << '"' << TeluvTesting::Readable(c.path) << '"';
    }
};

class TargetPathNormalise : public ::testing::TestWithParam<NormaliseCase>
{
};

TEST_P(TargetPathNormalise, PutsRootInFrontUnlessThePathBeginsWithIt)
{
    EXPECT_EQ(TargetPath::Normalise(GetParam().path), GetParam().normalised);
}

// The check for "root" is case-sensitive and looks at characters, not at whole segments:
// "rootless" stays as it is, while "Root.Math" gets the prefix. An empty path turns into "root.",
// a prefix of each name below the root.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetPathNormalise,
    ::testing::Values(NormaliseCase{u"", u"root."}, NormaliseCase{u"Math", u"root.Math"},
                      NormaliseCase{u"root", u"root"}, NormaliseCase{u"root.Math", u"root.Math"},
                      NormaliseCase{u"rootless", u"rootless"},
                      NormaliseCase{u"Root.Math", u"root.Root.Math"},
                      NormaliseCase{u"ROOT.Math", u"root.ROOT.Math"},
                      NormaliseCase{u"roo", u"root.roo"}, NormaliseCase{u".", u"root.."},
                      NormaliseCase{u" root", u"root. root"}));

struct SelectCase
{
    const char16_t* target; // as the user typed it
    // Goes to Matches unchanged; only the target is normalised.
    const char16_t* qualifiedName;
    bool selected;

    friend void PrintTo(const SelectCase& c, std::ostream* os)
    {
        *os << '"' << TeluvTesting::Readable(c.target) << "\" for \""
            << TeluvTesting::Readable(c.qualifiedName) << '"';
    }
};

class TargetPathSelect : public ::testing::TestWithParam<SelectCase>
{
};

TEST_P(TargetPathSelect, SelectsByCharacterPrefixWithOnlyAToZFolded)
{
    const SelectCase& c = GetParam();
    EXPECT_EQ(TargetPath::Matches(TargetPath::Normalise(c.target), c.qualifiedName), c.selected)
        << "target " << TeluvTesting::Readable(c.target) << ", name "
        << TeluvTesting::Readable(c.qualifiedName);
}

// "MATH.ADD" becomes "root.MATH.ADD", which equals "root.math.add" once capitals are folded. The
// pairs @ and `, and [ and {, lie just outside the letter ranges and differ by 32 as letters do,
// so a fold with a bound off by one would wrongly select them.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetPathSelect,
    ::testing::Values(SelectCase{u"", u"root.Math.Add", true},
                      SelectCase{u"root", u"root.Math.Add", true},
                      SelectCase{u"root.", u"root.Add", true},
                      SelectCase{u"Math", u"root.Math.Add", true},
                      SelectCase{u"Math", u"root.Mathematics.Pi", true},
                      SelectCase{u"Math", u"root.Mail.Send", false},
                      SelectCase{u"root.Ma", u"root.Math.Add", true},
                      SelectCase{u"root.Ma", u"root.Mail.Send", true},
                      SelectCase{u"root.Math.Add", u"root.Math.AddMany", true},
                      SelectCase{u"root.Math.Add", u"root.Math.Ad", false}, // longer than the name
                      SelectCase{u"root.math.add", u"root.Math.Add", true},
                      SelectCase{u"MATH.ADD", u"root.math.add", true},
                      // Not beginning with "root", so it becomes root.ROOT.Math.
                      SelectCase{u"ROOT.Math", u"root.Math.Add", false},
                      SelectCase{u"ROOT.Math", u"root.ROOT.Math.Add", true},
                      // Only A-Z fold: not the accented capitals, nor the neighbours of the range.
                      SelectCase{u"\u00C9t\u00E9", u"root.\u00E9t\u00E9", false},
                      SelectCase{u"\u00C9t\u00E9", u"root.\u00C9T\u00C9", false},
                      SelectCase{u"\u00C9t\u00E9", u"root.\u00C9T\u00E9", true},
                      SelectCase{u"@", u"root.`", false}, SelectCase{u"[", u"root.{", false},
                      SelectCase{u"Z", u"root.z", true}, SelectCase{u"A", u"root.a", true}));

// Calls Matches directly, because Normalise turns an empty path into "root." and so could not
// supply the empty target. The target "root." agrees with all four characters of "root" but is one
// longer, which must count as no match.
TEST(TargetPathSelect, ANameNeverMatchesALongerTarget)
{
    EXPECT_FALSE(TargetPath::Matches(u"root.", u"root"));
    EXPECT_TRUE(TargetPath::Matches(u"", u""));
}

} // namespace
} // namespace Teluv
