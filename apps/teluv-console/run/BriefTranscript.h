#pragma once

#include "report/CaseResult.h"
#include "run/TranscriptWriter.h"

namespace TeluvConsole
{

// --brief, in this process: the library's runner writes no case's lines, and this writes
// those of each failed case, from its result, as the verbose run would have written them
// and where: its "Running: " line and its log, before the runner's "Test sequence
// terminated!" and summary. A case that passed or was skipped leaves no line. The terminal's
// observer, when there is one, is told of the case's end between its "Running: " line and
// its log, as it is when the runner writes them, so that it colours them alike.
class BriefTranscript final : public RunReport
{
public:
    BriefTranscript(kestova::UTF16OutputStream& output, Teluv::RunObserver* screen)
        : mWriter(output), mScreen(screen)
    {
    }

    void RunStarted(const std::u16string&) override {}
    void CaseFinished(const CaseResult& result) override
    {
        if (!IsFailure(result.outcome))
        {
            return;
        }
        mWriter.CaseStarted(result.qualifiedName);
        if (mScreen != nullptr)
        {
            mScreen->CaseFinished(
                Teluv::UTF16String(result.qualifiedName.begin(), result.qualifiedName.end()),
                RunnerOutcome(result.outcome), result.log);
        }
        mWriter.CaseEnded(result);
    }
    void RunFinished(std::size_t, std::size_t, bool) override {}

private:
    TranscriptWriter mWriter;
    Teluv::RunObserver* mScreen; // not owned
};

} // namespace TeluvConsole
