#pragma once

#include "Traversal/TestQualifier.h"

#include <cstddef>
#include <vector>

namespace Teluv
{

class TestContext;
class TestSuite;

// A walk that keeps, for every runnable case the context selects, the case and the suites
// that hold it, outermost first, so that the cases can be run later in any order. The
// indexes are those an enumeration offers: disabled cases take none. Nothing is written or
// run, and the context's case selector should be unset, since each case is asked of once.
class CaseCollector : public TestQualifier
{
public:
    struct Entry
    {
        TestCaseBase* test = nullptr;
        std::size_t chain = 0; // into Chains()
    };

    explicit CaseCollector(const TestContext& context);
    ~CaseCollector() override;

    bool VisitEnterSelf(TestSuite& inTestSuite) override;
    bool VisitSelf(TestCaseBase& inTestCase) override;
    bool VisitLeaveSelf(TestSuite& inTestSuite) override;

    const std::vector<Entry>& Cases() const noexcept { return mCases; }
    // Neighbouring cases of one suite share a chain.
    const std::vector<std::vector<TestSuite*>>& Chains() const noexcept { return mChains; }

private:
    const TestContext& mContext;
    UTF16String mQualifiedName;
    std::vector<TestSuite*> mOpen;
    bool mOpenChanged = true;
    std::vector<Entry> mCases;
    std::vector<std::vector<TestSuite*>> mChains;
};

} // namespace Teluv
