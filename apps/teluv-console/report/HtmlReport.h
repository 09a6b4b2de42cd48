#pragma once

#include "report/FormatReport.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TeluvConsole
{

// One earlier run of a case, for the trend the HTML report draws beside a failing or slow
// case.
struct TrendPoint
{
    CaseOutcome outcome = CaseOutcome::Passed;
    unsigned attempts = 1; // a pass after more than one is flaky
    double milliseconds = 0;
    std::string when; // UTC, as the history keeps it; shown in the point's tooltip
};

// The last runs of each of the cases asked for, by path ("root.Math.Add"), oldest first; a
// case none is known of is left out. Asked once per page: the history is read in one go.
using Trends = std::map<std::string, std::vector<TrendPoint>, std::less<>>;
using TrendSource = std::function<Trends(const std::vector<std::string>& paths)>;

// One self-contained HTML page: the summary, the failures first with their messages and
// captured output, cases that passed only on a later attempt, a bar chart of the slowest
// cases, pass and fail bars per suite, and every case in a table. It loads nothing: no
// script, font or image from anywhere, and its content security policy forbids any.
class HtmlReport final : public DocumentReport
{
public:
    static constexpr std::size_t kSlowest = 10;

    using DocumentReport::DocumentReport;

    // The hook for the run history: with a source, each failing, flaky or slowest case
    // gets its trend from it.
    void SetTrendSource(TrendSource source) { mTrends = std::move(source); }

    std::string Render(const std::vector<ReportRun>& runs) const override;

private:
    TrendSource mTrends;
};

} // namespace TeluvConsole
