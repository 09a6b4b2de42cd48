#pragma once

#include "report/ReportCase.h"
#include "report/ReportOutput.h"

#include <cstddef>
#include <string>
#include <vector>

namespace TeluvConsole
{

// A report in one of the --report formats. It sees each case once, converted from the
// structured result (report/Reports.h does that once for all formats), never the
// transcript's text.
class FormatReport
{
public:
    virtual ~FormatReport() = default;

    // Before the first run: what the output holds when nothing ran yet.
    virtual void Begin() {}
    virtual void RunStarted(const ReportRun& /*run*/) {}
    virtual void CaseFinished(const ReportCase& /*result*/) {}
    virtual void RunFinished(const ReportRun& /*run*/, std::size_t /*testsRun*/,
                             std::size_t /*testsFailed*/, bool /*terminated*/)
    {
    }
    // The end of the program, also after a signal stopped a run.
    virtual void Finish() = 0;

protected:
    FormatReport() = default;
    FormatReport(const FormatReport&) = default;
    FormatReport& operator=(const FormatReport&) = default;
};

// A format written as one document from every run so far (`runs`, shared by all such
// formats): written again after each run, so that a file holds a whole report whenever
// a run has ended.
class DocumentReport : public FormatReport
{
public:
    DocumentReport(ReportOutput& output, ReportMetadata metadata, const RunCollector& runs)
        : mOutput(output), mMetadata(std::move(metadata)), mRuns(runs)
    {
    }

    void Begin() override { mOutput.Replace(Render(mRuns.Runs())); }
    void RunFinished(const ReportRun&, std::size_t, std::size_t, bool) override
    {
        mOutput.Replace(Render(mRuns.Runs()));
    }
    void Finish() override
    {
        mOutput.Replace(Render(mRuns.Runs()));
        mOutput.Close();
    }

    // The document for `runs`, whole.
    virtual std::string Render(const std::vector<ReportRun>& runs) const = 0;

protected:
    const ReportMetadata& Metadata() const noexcept { return mMetadata; }

private:
    ReportOutput& mOutput;
    ReportMetadata mMetadata;
    const RunCollector& mRuns;
};

} // namespace TeluvConsole
