#include "Traversal/TestLister.h"

#include <Teluv/DisabledTestCase.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>

#include <typeinfo>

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
    const std::u16string_view shownName = Qualify(inTestCase, mQualifiedName);
    // A disabled case never runs, so it takes no index: it is listed beside the case after it.
    const bool disabled = typeid(inTestCase) == typeid(DisabledTestCase);
    if (disabled ? mContext.IsSelectedWithoutIndex(mQualifiedName)
                 : mContext.IsSelected(mQualifiedName))
    {
        UTF16OutputStream& out = mContext.TraceOut();
        out << shownName;
        if (disabled)
        {
            out << u" (disabled)";
        }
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
