#pragma once

#include <Teluv/TestVisitor.h>
#include <Teluv/UTF16.h>

namespace Teluv
{

// The base of the visitors that need to know where the walk is. It keeps the current
// path: the name of every suite entered and not yet left, outermost first, each followed
// by the path separator ("root.Math." inside suite Math below the root).
//
// Each suite handed to VisitEnterSelf or VisitLeaveSelf is first checked to be a usable
// object; a failed check is reported through the host's contract dialog and error. If the
// host's error returns instead of throwing, the suite is not used: the current path is
// left as it is and the operation returns false, so a derived visitor can skip the suite.
class TestQualifier : public TestVisitor
{
public:
    TestQualifier();
    ~TestQualifier() override;

    // Appends the suite's name and the separator; true unless the check failed.
    bool VisitEnterSelf(TestSuite& inTestSuite) override;
    // Removes as many code units as the suite's name and the separator hold; true unless
    // the check failed. The removed text is not compared: the tree pairs the calls.
    bool VisitLeaveSelf(TestSuite& inTestSuite) override;

    // The current path without its first segment and the separators right after it:
    // "Math." for "root.Math.", empty before any suite is entered or directly in the root.
    UTF16String RelativePath() const;

    const UTF16String& CurrentPath() const noexcept { return mCurrentPath; }

private:
    UTF16String mCurrentPath;
};

} // namespace Teluv
