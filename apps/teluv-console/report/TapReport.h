#pragma once

#include "report/FormatReport.h"

#include <cstddef>

namespace TeluvConsole
{

// TAP version 13: one test point per case as it finishes, its path as the description,
// the plan at the end; a case that did not pass, passed on a later attempt or wrote
// output gets a YAML block with its outcome, message and output.
class TapReport final : public FormatReport
{
public:
    explicit TapReport(ReportOutput& output) : mOutput(output) {}

    void Begin() override;
    void RunStarted(const ReportRun& run) override;
    void CaseFinished(const ReportCase& result) override;
    void RunFinished(const ReportRun& run, std::size_t testsRun, std::size_t testsFailed,
                     bool terminated) override;
    void Finish() override;

    // One test point (and its block), numbered `number`.
    static std::string TestPoint(const ReportCase& result, std::size_t number);

private:
    ReportOutput& mOutput;
    std::size_t mNumber = 0;
    bool mBegun = false;
    bool mFinished = false;
};

} // namespace TeluvConsole
