#include "Traversal/CaseEnumerator.h"

#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>

namespace Teluv
{

CaseEnumerator::CaseEnumerator(const TestContext& context) : mContext(context) {}

CaseEnumerator::~CaseEnumerator() = default;

bool CaseEnumerator::VisitEnterSelf(TestSuite& inTestSuite)
{
    return TestQualifier::VisitEnterSelf(inTestSuite);
}

bool CaseEnumerator::VisitSelf(TestCaseBase& inTestCase)
{
    Qualify(inTestCase, mQualifiedName);
    static_cast<void>(mContext.IsSelected(mQualifiedName));
    return true;
}

bool CaseEnumerator::VisitLeaveSelf(TestSuite& inTestSuite)
{
    TestQualifier::VisitLeaveSelf(inTestSuite);
    return true;
}

} // namespace Teluv
