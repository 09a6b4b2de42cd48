#pragma once

#include "report/FormatReport.h"

#include <string>
#include <string_view>

namespace TeluvConsole
{

// TeamCity service messages, one line each: a suite per run, and per case its start,
// output, failure or skip and end with its duration. Retried cases are reported once per
// attempt, after testRetrySupport, so TeamCity itself sees them flaky.
class TeamCityReport final : public FormatReport
{
public:
    explicit TeamCityReport(ReportOutput& output) : mOutput(output) {}

    void RunStarted(const ReportRun& run) override;
    void CaseFinished(const ReportCase& result) override;
    void RunFinished(const ReportRun& run, std::size_t testsRun, std::size_t testsFailed,
                     bool terminated) override;
    void Finish() override;

    // The messages for one case.
    static std::string Messages(const ReportCase& result);

private:
    ReportOutput& mOutput;
    std::string mSuite; // the open run's suite name
    bool mOpen = false;
    bool mRetrySupport = false;
};

// A value of a service message attribute, in TeamCity's | escapes.
std::string TeamCityValue(std::string_view text);

} // namespace TeluvConsole
