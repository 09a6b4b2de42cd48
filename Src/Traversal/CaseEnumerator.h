#pragma once

#include "Traversal/TestQualifier.h"

namespace Teluv
{

class TestContext;

// A walk that only asks the context whether each case is selected, so that a host's case
// selector sees every case the target path selects, in tree order; nothing is written and
// nothing is run. Every suite is entered and the walk never stops early.
class CaseEnumerator : public TestQualifier
{
public:
    explicit CaseEnumerator(const TestContext& context);
    ~CaseEnumerator() override;

    bool VisitEnterSelf(TestSuite& inTestSuite) override;
    bool VisitSelf(TestCaseBase& inTestCase) override;
    bool VisitLeaveSelf(TestSuite& inTestSuite) override;

private:
    const TestContext& mContext;
    UTF16String mQualifiedName;
};

} // namespace Teluv
