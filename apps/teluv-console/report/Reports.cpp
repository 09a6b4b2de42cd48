/*
 * Builds the requested reports and passes each test event on to all of them. Open must run before
 * the first event, because it creates the reports and finds out whether cases have to be kept.
 * RunStarted, CaseFinished and RunFinished go through a shared run collector, whose latest run is
 * what the reports are handed at the start and end of a run. Finish ends every report once.
 * TakeStandardOutput stands apart and rearranges the process's descriptors.
 */
#include "report/Reports.h"

#include "cli/Console.h"
#include "report/GitHubReport.h"
#include "report/JsonReport.h"
#include "report/SonarQubeReport.h"
#include "report/TapReport.h"
#include "report/TeamCityReport.h"

#include <fcntl.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

const char* Title(ReportFormat format)
{
    switch (format)
    {
    case ReportFormat::Json:
        return "JSON";
    case ReportFormat::Tap:
        return "TAP";
    case ReportFormat::SonarQube:
        return "SonarQube";
    case ReportFormat::TeamCity:
        return "TeamCity";
    case ReportFormat::GitHub:
        return "GitHub";
    case ReportFormat::Html:
        return "HTML";
    }
    return "";
}

} // namespace

FormatReports::FormatReports(Console& console, ReportMetadata metadata)
    : mConsole(console), mMetadata(std::move(metadata))
{
}

std::unique_ptr<FormatReport> FormatReports::Make(ReportFormat format, ReportOutput& output,
                                                  const ReportMetadata& metadata,
                                                  const RunCollector& runs)
{
    // The JSON, SonarQube and HTML reports are handed the run collector; the other three get only
    // the output, since they work from the events as they come.
    switch (format)
    {
    case ReportFormat::Json:
        return std::make_unique<JsonReport>(output, metadata, runs);
    case ReportFormat::Tap:
        return std::make_unique<TapReport>(output);
    case ReportFormat::SonarQube:
        return std::make_unique<SonarQubeReport>(output, metadata, runs);
    case ReportFormat::TeamCity:
        return std::make_unique<TeamCityReport>(output);
    case ReportFormat::GitHub:
        return std::make_unique<GitHubReport>(output);
    case ReportFormat::Html:
        return std::make_unique<HtmlReport>(output, metadata, runs);
    }
    return nullptr;
}

bool FormatReports::Open(const std::vector<ReportRequest>& requests, int standardOutput,
                         std::function<void()> beforeWrite)
{
    for (const ReportRequest& request : requests)
    {
        // Used in error lines: a TAP request for out/r.tap becomes "TAP report 'out/r.tap'".
        const std::string what =
            std::string(Title(request.format)) + " report " +
            (request.ToStandardOutput() ? "on standard output" : "'" + request.path + "'");
        auto output = std::make_unique<ReportDestination>(what, mConsole);
        if (request.ToStandardOutput())
        {
            output->UseDescriptor(standardOutput, beforeWrite);
        }
        else if (!output->OpenFile(request.path))
        {
            return false;
        }
        std::unique_ptr<FormatReport> report = Make(request.format, *output, mMetadata, mRuns);
        if (request.format == ReportFormat::Html)
        {
            // A plain pointer beside the owning one, so that SetTrendSource can reach the HTML
            // reports; it stays valid as long as mReports holds the report.
            mHtml.push_back(static_cast<HtmlReport*>(report.get()));
        }
        // One document report among the requests is enough to keep the cases for the whole
        // session; with line formats alone, none are stored.
        mKeepCases = mKeepCases || dynamic_cast<DocumentReport*>(report.get()) != nullptr;
        report->Begin();
        // The report was made with a reference to this output. Moving the pointer leaves the
        // object where it is, and mOutputs is declared before mReports, so the reports are
        // destroyed first.
        mOutputs.push_back(std::move(output));
        mReports.push_back(std::move(report));
    }
    return true;
}

void FormatReports::RunStarted(const std::u16string& path)
{
    mRuns.RunStarted(path);
    for (const std::unique_ptr<FormatReport>& report : mReports)
    {
        report->RunStarted(mRuns.Last());
    }
}

void FormatReports::CaseFinished(const CaseResult& result)
{
    ReportCase converted = ReportCaseOf(result);
    // A declaration, when there is one, overrides the file and line taken from the result;
    // otherwise those stay as converted.
    if (const CaseDeclaration* declared =
            mDeclarations != nullptr ? mDeclarations->Find(result.qualifiedName) : nullptr)
    {
        converted.file = WellFormedUTF8(declared->file);
        converted.line = declared->line;
        for (const std::string& tag : declared->tags)
        {
            converted.tags.push_back(WellFormedUTF8(tag));
        }
    }
    for (const std::unique_ptr<FormatReport>& report : mReports)
    {
        report->CaseFinished(converted);
    }
    if (mKeepCases)
    {
        // The case is moved away here, so this has to follow the loop in which the reports read
        // it. A report's CaseFinished therefore runs before the collector holds that case.
        mRuns.Add(std::move(converted));
    }
}

void FormatReports::RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated)
{
    // Without a started run there is no last run to hand out.
    if (mRuns.Runs().empty())
    {
        return;
    }
    // The collector is updated first, so the reports are given the run with its end already
    // recorded.
    mRuns.RunFinished(terminated);
    for (const std::unique_ptr<FormatReport>& report : mReports)
    {
        report->RunFinished(mRuns.Last(), testsRun, testsFailed, terminated);
    }
}

void FormatReports::SetTrendSource(const TrendSource& source)
{
    for (HtmlReport* report : mHtml)
    {
        report->SetTrendSource(source);
    }
}

void FormatReports::Finish()
{
    if (mFinished)
    {
        return;
    }
    // Set before the loop, so that a repeated call does not end the reports twice.
    mFinished = true;
    for (const std::unique_ptr<FormatReport>& report : mReports)
    {
        report->Finish();
    }
}

int TakeStandardOutput()
{
    // The copy has to be made before dup2 closes the original descriptor 1. The lowest number
    // allowed is 3, which keeps the copy off the three standard descriptors even if one of them is
    // closed.
    const int report = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (report < 0)
    {
        return -1;
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
    {
        ::close(report);
        return -1;
    }
    return report;
}

} // namespace TeluvConsole
