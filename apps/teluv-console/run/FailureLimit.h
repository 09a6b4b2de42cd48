#pragma once

#include "report/CaseResult.h"

#include <Teluv/CaseSelector.h>
#include <Teluv/UTF16.h>

#include <cstddef>
#include <string>

namespace TeluvConsole
{

// --max-failures in this process: a gate asked of each case just before it would run.
// Once the run has `limit` failed cases it declines the rest, reports each to `reports` as
// not run, and after the summary says how many there were. Otherwise it asks `next`. It
// also follows the runs as a report, for the failures; a run starts the count anew.
class FailureLimit final : public Teluv::CaseSelector, public RunReport
{
public:
    // Nothing is owned.
    FailureLimit(std::size_t limit, Teluv::CaseSelector& next, RunReport& reports,
                 Teluv::UTF16OutputStream& output);

    bool Selects(const Teluv::UTF16String& qualifiedName, std::size_t index) override;

    void RunStarted(const std::u16string&) override;
    void CaseFinished(const CaseResult& result) override;
    void RunFinished(std::size_t, std::size_t, bool) override;

    // "    3 test(s) not run (stopped after 1 failure(s))."
    static std::string NotRunLine(std::size_t notRun, std::size_t limit);
    // A case's reason: "Not run: stopped after 1 failure(s) (--max-failures)".
    static std::string Reason(std::size_t limit);

private:
    std::size_t mLimit;
    Teluv::CaseSelector& mNext;
    RunReport& mReports;
    Teluv::UTF16OutputStream& mOutput;
    std::size_t mFailed = 0;
    std::size_t mNotRun = 0;
    std::u16string mReason;
};

} // namespace TeluvConsole
