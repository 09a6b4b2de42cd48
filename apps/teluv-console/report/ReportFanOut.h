#pragma once

#include "report/CaseResult.h"

#include <vector>

namespace TeluvConsole
{

// Passes every result on to several reports, in the order they were added: the one list
// of reports that in-process results and supervised runs alike call.
class ReportFanOut final : public RunReport
{
public:
    // Not owned.
    void Add(RunReport& report) { mReports.push_back(&report); }
    // A report that shows each case's time, which a run then works out.
    void AddTimed(RunReport& report)
    {
        Add(report);
        mTimed = true;
    }
    bool Timed() const noexcept { return mTimed; }

    void RunStarted(const std::u16string& path) override
    {
        for (RunReport* report : mReports)
        {
            report->RunStarted(path);
        }
    }
    void CaseFinished(const CaseResult& result) override
    {
        for (RunReport* report : mReports)
        {
            report->CaseFinished(result);
        }
    }
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override
    {
        for (RunReport* report : mReports)
        {
            report->RunFinished(testsRun, testsFailed, terminated);
        }
    }

private:
    std::vector<RunReport*> mReports;
    bool mTimed = false;
};

} // namespace TeluvConsole
