#pragma once

#include "report/FormatReport.h"

#include <string>

namespace TeluvConsole
{

// GitHub Actions workflow commands: an ::error annotation per failed case, at the failing
// check's file and line when its message names them, and a ::warning per case that passed
// only on a later attempt, and a ::notice with the seed of a shuffled run. Passing and skipped
// cases write nothing.
class GitHubReport final : public FormatReport
{
public:
    explicit GitHubReport(ReportOutput& output) : mOutput(output) {}

    void RunStarted(const ReportRun& run) override;
    void CaseFinished(const ReportCase& result) override;
    void Finish() override {}

    // The command for one case; empty when it gets none.
    static std::string Annotation(const ReportCase& result);

private:
    ReportOutput& mOutput;
};

} // namespace TeluvConsole
