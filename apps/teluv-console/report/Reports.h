#pragma once

#include "report/CaseResult.h"
#include "report/FormatReport.h"
#include "report/HtmlReport.h"
#include "report/ReportOutput.h"
#include "report/ReportRequest.h"
#include "run/CaseDeclarations.h"

#include <functional>
#include <memory>
#include <vector>

namespace TeluvConsole
{

class Console;

// The reports --report asks for, each with its destination, behind one RunReport: each
// case is converted once for all of them, and the formats written whole share one copy of
// the runs.
class FormatReports final : public RunReport
{
public:
    FormatReports(Console& console, ReportMetadata metadata);
    FormatReports(const FormatReports&) = delete;
    FormatReports& operator=(const FormatReports&) = delete;

    // Opens every destination and writes what an empty report holds. A request for
    // standard output writes to `standardOutput`, after `beforeWrite`. False when a file
    // cannot be written (already reported).
    bool Open(const std::vector<ReportRequest>& requests, int standardOutput,
              std::function<void()> beforeWrite);

    bool Empty() const noexcept { return mReports.empty(); }
    // Where each case's file, line and tags come from; not owned, null for none.
    void SetDeclarations(const CaseDeclarations* declarations) noexcept
    {
        mDeclarations = declarations;
    }
    // The seed each run is shuffled with, read as it starts (RunCollector).
    void SetSeedSource(const std::optional<std::uint64_t>* seed) noexcept
    {
        mRuns.SetSeedSource(seed);
    }

    void RunStarted(const std::u16string& path) override;
    void CaseFinished(const CaseResult& result) override;
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override;
    // A signal stopped the open run (or the last one): the documents say so.
    void Stopped() { mRuns.Stopped(); }
    // Gives the HTML reports their trends.
    void SetTrendSource(const TrendSource& source);
    // The end of the program: documents written a last time, plans closed.
    void Finish();

    // A new report of `format` writing to `output`; a document reads `runs`.
    static std::unique_ptr<FormatReport> Make(ReportFormat format, ReportOutput& output,
                                              const ReportMetadata& metadata,
                                              const RunCollector& runs);

private:
    Console& mConsole;
    ReportMetadata mMetadata;
    std::vector<std::unique_ptr<ReportDestination>> mOutputs;
    std::vector<std::unique_ptr<FormatReport>> mReports;
    std::vector<HtmlReport*> mHtml;
    RunCollector mRuns;
    const CaseDeclarations* mDeclarations = nullptr;
    bool mKeepCases = false; // a document needs them
    bool mFinished = false;
};

// A document report on standard output keeps it to itself: the descriptor returned (a
// copy of standard output, closed on exec) is the report's, and standard output becomes a
// copy of standard error, where the transcript then goes, with the cases' own output.
// -1 with errno set when the descriptors cannot be copied.
int TakeStandardOutput();

} // namespace TeluvConsole
