#include "Traversal/TestLister.h"

#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>

namespace Teluv
{

TestLister::TestLister(TestContext& context) : mContext(context) {}

TestLister::~TestLister() = default;

// A suite that failed the qualifier's check (the host's error having returned) is
// skipped; every other suite is entered.
bool TestLister::VisitEnterSelf(TestSuite& inTestSuite)
{
    return TestQualifier::VisitEnterSelf(inTestSuite);
}

bool TestLister::VisitSelf(TestCaseBase& inTestCase)
{
    UTF16String qualifiedName = CurrentPath();
    qualifiedName += inTestCase.Name();
    if (mContext.IsSelected(qualifiedName))
    {
        UTF16OutputStream& out = mContext.TraceOut();
        out << RelativePath() << inTestCase.Name();
        kestova::EndLine(out);
    }
    return true;
}

bool TestLister::VisitLeaveSelf(TestSuite& inTestSuite)
{
    TestQualifier::VisitLeaveSelf(inTestSuite);
    return true;
}

} // namespace Teluv
