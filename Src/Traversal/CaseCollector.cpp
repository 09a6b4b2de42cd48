/*
 * Gathers the selected runnable cases of a walk, each with an index into a list of suite chains.
 * Entering and leaving suites keeps a stack of the open ones. A selected case copies that stack
 * only if it has changed since the last copy.
 */
#include "Traversal/CaseCollector.h"

#include "Checks/CaseNodes.h"

#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>

namespace Teluv
{

CaseCollector::CaseCollector(const TestContext& context) : mContext(context) {}

CaseCollector::~CaseCollector() = default;

bool CaseCollector::VisitEnterSelf(TestSuite& inTestSuite)
{
    if (!TestQualifier::VisitEnterSelf(inTestSuite))
    {
        return false;
    }
    mOpen.push_back(&inTestSuite);
    mOpenChanged = true;
    return true;
}

bool CaseCollector::VisitSelf(TestCaseBase& inTestCase)
{
    const OfferedCase offered = CheckSupport::OfferOf(inTestCase);
    if (!offered.disabled)
    {
        Qualify(inTestCase, mQualifiedName);
        if (mContext.IsSelected(mQualifiedName, offered))
        {
            if (mOpenChanged)
            {
                mChains.push_back(mOpen);
                mOpenChanged = false;
            }
            // The flag starts true, so the first selected case has already stored chain 0 and the
            // subtraction cannot wrap; a second case beside it gets 0 too.
            mCases.push_back({&inTestCase, mChains.size() - 1});
        }
    }
    return true;
}

bool CaseCollector::VisitLeaveSelf(TestSuite& inTestSuite)
{
    // A suite the qualifier refused was never entered, so it is not on the stack.
    if (TestQualifier::VisitLeaveSelf(inTestSuite) && !mOpen.empty() && mOpen.back() == &inTestSuite)
    {
        mOpen.pop_back();
        mOpenChanged = true;
    }
    return true;
}

} // namespace Teluv
