#pragma once

#include <Teluv/TestVisitor.h>
#include <Teluv/UTF16.h>

#include <cstddef>
#include <string_view>

namespace Teluv
{

class Test;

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
    // The same text without a copy: a view of the current path, valid until it changes.
    std::u16string_view RelativeView() const noexcept
    {
        const std::u16string_view path = mCurrentPath;
        return path.substr(mRelativeStart < path.size() ? mRelativeStart : path.size());
    }

    const UTF16String& CurrentPath() const noexcept { return mCurrentPath; }

protected:
    // Makes `qualifiedName` the case's qualified name (the current path, then the case's
    // name) and returns the name users see, the relative path and the case's name, as a
    // view of its end. The case's name is read in place and `qualifiedName`'s storage is
    // reused, so that a case costs no allocation.
    std::u16string_view Qualify(const Test& inTestCase, UTF16String& qualifiedName) const;

private:
    // Where the relative path begins in the current path. It is found whenever the path
    // changes, as suites are entered and left, rather than for every case that asks.
    std::size_t FindRelativeStart() const;

    UTF16String mCurrentPath;
    std::size_t mRelativeStart = 0;
};

} // namespace Teluv
