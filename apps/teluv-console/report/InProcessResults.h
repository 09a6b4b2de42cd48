#pragma once

#include "report/CaseResult.h"
#include "report/CaseStartListener.h"

#include <Teluv/RunObserver.h>
#include <kestova/UTF16OutputStream.h>

#include <chrono>
#include <vector>

namespace TeluvConsole
{

// The in-process runner's observer calls as case results for the reports, which thus see
// the same model whether a case ran here or in a worker. It also keeps the case's own
// output with it on a pipe: the console's stream is flushed before the case runs (its
// "Running: " line first), the C and C++ standard streams as it finishes, before the runner
// writes its log.
class InProcessResults final : public Teluv::RunObserver, public Teluv::CaseReportObserver
{
public:
    explicit InProcessResults(kestova::UTF16OutputStream& transcript) : mTranscript(transcript) {}

    // In the order given; not owned. A case's time is worked out only when a report that
    // shows it was added with AddTimed; the others see it as zero.
    void Add(RunReport& report) { mReports.push_back(&report); }
    void AddTimed(RunReport& report)
    {
        mReports.push_back(&report);
        mTimed = true;
    }
    void Add(CaseStartListener& listener) { mListeners.push_back(&listener); }

    void RunStarted(const Teluv::UTF16String& path) override;
    void CaseStarted(const Teluv::UTF16String& qualifiedName,
                     std::u16string_view shownName) override;
    void CaseFinished(const Teluv::UTF16String& qualifiedName, Outcome outcome,
                      std::u16string_view log) override;
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override;
    // Comes just before CaseFinished, with the fields of the same case.
    void CaseReported(const Teluv::CaseReport& report) override;

    // Since the running case started, when a timed report was added.
    std::chrono::nanoseconds Elapsed() const;

private:
    kestova::UTF16OutputStream& mTranscript;
    std::vector<RunReport*> mReports;
    std::vector<CaseStartListener*> mListeners;
    bool mTimed = false;
    std::chrono::steady_clock::time_point mCaseStart;
    CaseResult mResult; // reused: its strings keep their storage from case to case
    struct Place
    {
        std::size_t start = 0;
        std::size_t size = 0;
    };
    Place mMessage; // in the log, as the report of the running case gave it
    Place mReason;
};

// Flushes stdout and stderr of C and of C++ (narrow and wide), which a case may have
// written to.
void FlushStandardStreams() noexcept;

} // namespace TeluvConsole
