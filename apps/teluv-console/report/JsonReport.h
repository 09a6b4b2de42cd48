#pragma once

#include "report/FormatReport.h"

#include <string>
#include <string_view>

namespace TeluvConsole
{

// The JSON report: one document of schema "teluv-report", version 1, described by
// docs/teluv-report.schema.json and docs/ci-reports.md.
class JsonReport final : public DocumentReport
{
public:
    static constexpr int kSchemaVersion = 2;

    using DocumentReport::DocumentReport;
    std::string Render(const std::vector<ReportRun>& runs) const override;
};

// `text` (UTF-8) as a JSON string, quotes included: control characters as \uXXXX or their
// short escapes, so a reader gets every byte back.
void AppendJsonString(std::string& out, std::string_view text);

} // namespace TeluvConsole
