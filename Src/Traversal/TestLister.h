#pragma once

#include "Traversal/TestQualifier.h"

namespace Teluv
{

class TestContext;

// The visitor behind "test.list": one line per selected test case, its name relative
// to the root suite ("Math.Add"), on the context's trace stream. Every suite is entered
// and the walk never stops early.
class TestLister : public TestQualifier
{
public:
    explicit TestLister(TestContext& context);
    ~TestLister() override;

    bool VisitEnterSelf(TestSuite& inTestSuite) override;
    bool VisitSelf(TestCaseBase& inTestCase) override;
    bool VisitLeaveSelf(TestSuite& inTestSuite) override;

private:
    TestContext& mContext;
    // Formed anew for every case in storage that is kept, so a case costs no allocation.
    UTF16String mQualifiedName;
};

} // namespace Teluv
