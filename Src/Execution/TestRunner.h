#pragma once

#include "Execution/LogTexts.h"
#include "Execution/ReturnedFailure.h"
#include "Execution/TestLog.h"
#include "Traversal/TestQualifier.h"

#include <Teluv/RunObserver.h>

#include <cstdint>

namespace Teluv
{

class TestContext;

// The visitor behind "test.run". It runs every selected case in walk order, times it,
// catches whatever it throws, records the outcome in the context and, while the context
// is verbose, reports it on the trace stream. A failed check lets the run go on; any
// other exception ends it after the current case, and from then on every visit returns
// false so the walk unwinds.
class TestRunner : public TestQualifier
{
public:
    // The observers, when there are any, are told of every case that runs.
    explicit TestRunner(TestContext& context, RunObserver* observer = nullptr,
                        CaseReportObserver* reportObserver = nullptr);
    ~TestRunner() override;

    bool VisitEnterSelf(TestSuite& inTestSuite) override;
    bool VisitSelf(TestCaseBase& inTestCase) override;
    bool VisitLeaveSelf(TestSuite& inTestSuite) override;

private:
    void RunTest(TestCaseBase& inTestCase, const UTF16String& qualifiedName,
                 std::u16string_view shownName, std::uint32_t nameHash);
    // Runs the case once, timed, and records its outcome in the log and the context.
    [[gnu::noinline]] RunObserver::Outcome Execute(TestCaseBase& inTestCase,
                                                   const UTF16String& qualifiedName);

    // The log text of every qualified name run so far. Two cases with one qualified name
    // share their log, so the second's report repeats the first's lines before its own.
    LogTexts mLogTexts;
    TestLog mLog;
    ReturnedFailure mReturned;
    // Formed anew for every case in storage that is kept, so a case costs no allocation
    // for it.
    UTF16String mQualifiedName;
    TestContext* mContext;
    RunObserver* mObserver;
    CaseReportObserver* mReportObserver;
};

} // namespace Teluv
