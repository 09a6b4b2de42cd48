#include "Traversal/CaseEnumerator.h"

#include <Teluv/DisabledTestCase.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>

#include <typeinfo>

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
    if (typeid(inTestCase) != typeid(DisabledTestCase))
    {
        Qualify(inTestCase, mQualifiedName);
        static_cast<void>(mContext.IsSelected(mQualifiedName));
    }
    return true;
}

bool CaseEnumerator::VisitLeaveSelf(TestSuite& inTestSuite)
{
    TestQualifier::VisitLeaveSelf(inTestSuite);
    return true;
}

} // namespace Teluv
