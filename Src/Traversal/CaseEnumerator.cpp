#include "Traversal/CaseEnumerator.h"

#include "Checks/CaseNodes.h"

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
    // A disabled case is never run, so it is not offered: the indexes are a run's.
    const OfferedCase offered = CheckSupport::OfferOf(inTestCase);
    if (!offered.disabled)
    {
        Qualify(inTestCase, mQualifiedName);
        static_cast<void>(mContext.IsSelected(mQualifiedName, offered));
    }
    return true;
}

bool CaseEnumerator::VisitLeaveSelf(TestSuite& inTestSuite)
{
    TestQualifier::VisitLeaveSelf(inTestSuite);
    return true;
}

} // namespace Teluv
