#pragma once

#include "report/FormatReport.h"

namespace TeluvConsole
{

// SonarQube's Generic Test Execution format: <testExecutions version="1">, a <file> per
// test source, a <testCase> per case with its duration in whole milliseconds. A case whose
// file is unknown (one that passed; see docs/ci-reports.md) is listed under its suite's
// path.
class SonarQubeReport final : public DocumentReport
{
public:
    using DocumentReport::DocumentReport;
    std::string Render(const std::vector<ReportRun>& runs) const override;
};

} // namespace TeluvConsole
