#pragma once

#include "Execution/TestLog.h"
#include "Traversal/TestQualifier.h"

#include <map>

namespace Teluv
{

class RunObserver;
class TestContext;

// The visitor behind "test.run". It runs every selected case in walk order, times it,
// catches whatever it throws, records the outcome in the context and, while the context
// is verbose, reports it on the trace stream. A failed check lets the run go on; any
// other exception ends it after the current case, and from then on every visit returns
// false so the walk unwinds.
class TestRunner : public TestQualifier
{
public:
    // The observer, when there is one, is told of every case that runs.
    explicit TestRunner(TestContext& context, RunObserver* observer = nullptr);
    ~TestRunner() override;

    bool VisitEnterSelf(TestSuite& inTestSuite) override;
    bool VisitSelf(TestCaseBase& inTestCase) override;
    bool VisitLeaveSelf(TestSuite& inTestSuite) override;

private:
    void RunTest(TestCaseBase& inTestCase, const UTF16String& qualifiedName);
    // The entry of a qualified name, made on first use. Two cases with one qualified name
    // share it, so the second's report repeats the first's lines before its own.
    TestLog& LogFor(const UTF16String& qualifiedName);

    std::map<UTF16String, TestLog> mLogs;
    TestContext* mContext;
    RunObserver* mObserver;
};

} // namespace Teluv
