#pragma once

#include "report/CaseResult.h"

#include <vector>

namespace TeluvConsole
{

// Passes every result on to several reports, in the order they were added: a supervised
// run has one report to call, as the in-process results do.
class ReportFanOut final : public RunReport
{
public:
    void Add(RunReport& report) { mReports.push_back(&report); }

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
};

} // namespace TeluvConsole
