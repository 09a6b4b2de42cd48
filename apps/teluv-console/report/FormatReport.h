#pragma once

#include "report/CaseResult.h"
#include "report/ReportCase.h"
#include "report/ReportOutput.h"

#include <string>
#include <vector>

namespace TeluvConsole
{

// A report in one of the --report formats. It reads the structured results only.
class FormatReport : public RunReport
{
public:
    // Before the first run: what the output holds when nothing ran yet.
    virtual void Begin() {}
    // The end of the program, also after a signal stopped a run.
    virtual void Finish() = 0;

protected:
    FormatReport() = default;
};

// A format written as one document: kept whole in memory and written again after each
// run, so that a file holds a whole report whenever a run has ended.
class DocumentReport : public FormatReport
{
public:
    DocumentReport(ReportOutput& output, ReportMetadata metadata)
        : mOutput(output), mMetadata(std::move(metadata))
    {
    }

    void Begin() override { mOutput.Replace(Render(mCollector.Runs())); }
    void RunStarted(const std::u16string& path) override { mCollector.RunStarted(path); }
    void CaseFinished(const CaseResult& result) override { mCollector.CaseFinished(result); }
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override
    {
        mCollector.RunFinished(testsRun, testsFailed, terminated);
        mOutput.Replace(Render(mCollector.Runs()));
    }
    void Finish() override
    {
        mOutput.Replace(Render(mCollector.Runs()));
        mOutput.Close();
    }

    // The document for `runs`, whole.
    virtual std::string Render(const std::vector<ReportRun>& runs) const = 0;

protected:
    const ReportMetadata& Metadata() const noexcept { return mMetadata; }

private:
    ReportOutput& mOutput;
    ReportMetadata mMetadata;
    RunCollector mCollector;
};

} // namespace TeluvConsole
