#pragma once

// A supervised run's transcript in tree order, as the in-process run writes it: results
// come in in any order and wait until every case before them is written or will not run.
// The reports and the terminal's observer are told at the points where the library tells
// an in-process run's observer.
#include "report/CaseResult.h"
#include "run/CaseReports.h"
#include "run/Progress.h"
#include "run/Scheduler.h"
#include "run/Selection.h"
#include "run/TranscriptWriter.h"

#include <Teluv/RunObserver.h>

#include <map>
#include <memory>
#include <vector>

namespace TeluvConsole
{

class SupervisedTranscript
{
public:
    SupervisedTranscript(kestova::UTF16OutputStream& output, int outputDescriptor,
                         int errorDescriptor, RunReport* report, Teluv::RunObserver* screen,
                         Progress& progress, bool brief)
        : mOutput(output), mOutputDescriptor(outputDescriptor), mErrorDescriptor(errorDescriptor),
          mReport(report), mScreen(screen), mProgress(progress), mWriter(output), mBrief(brief)
    {
    }

    // `cases` are not owned and stay as they are for the run.
    void Begin(const Teluv::UTF16String& path, const std::vector<SelectedCase>& cases);
    // The reason a case the failure limit gave up on is reported with, as not run; without
    // one such a case is left out.
    void SetNotRunReason(std::u16string reason) { mNotRunReason = std::move(reason); }

    bool Holds(std::size_t position) const { return mResults[position] != nullptr; }
    // The final result at `position`, written when its turn comes.
    void Hold(std::size_t position, std::unique_ptr<Attempt> attempt);
    // A case ended the run at `position`: the results after it count for nothing.
    void DropAfter(std::size_t position);
    // Writes every result whose turn has come: those before it are written, or will not
    // run as `scheduler` says.
    void WriteDue(const Scheduler& scheduler);
    // Writes what there is up to the scheduler's limit (the run stopped): a gap is reported
    // as not run with `stopReason`, or with the failure limit's reason when the limit gave
    // it up before (the first stop wins).
    void WriteHeld(const Scheduler& scheduler, const std::u16string& stopReason);
    void WriteSummary(bool terminated);

    bool Done(const Scheduler& scheduler) const { return mWritten >= scheduler.Limit(); }
    const Tally& Counts() const noexcept { return mTally; }
    // Cases given up on and reported as not run.
    std::size_t NotRunReported() const noexcept { return mNotRunReported; }

private:
    void WriteHeading();
    void Write(std::size_t position, Attempt& attempt, const Scheduler& scheduler);
    void ReportNotRun(std::size_t position, const std::u16string& reason);

    kestova::UTF16OutputStream& mOutput;
    int mOutputDescriptor;
    int mErrorDescriptor;
    RunReport* mReport;
    Teluv::RunObserver* mScreen;
    Progress& mProgress;
    TranscriptWriter mWriter;
    bool mBrief; // --brief: only the blocks of failed cases
    Tally mTally;
    Teluv::UTF16String mPath;
    const std::vector<SelectedCase>* mCases = nullptr;
    std::vector<std::unique_ptr<Attempt>> mResults; // by position, until written
    std::map<Teluv::UTF16String, std::u16string> mDuplicates; // logs so far
    std::size_t mWritten = 0; // positions before this are written or passed over
    bool mHeadingWritten = false;
    std::u16string mNotRunReason;
    std::size_t mNotRunReported = 0;
};

} // namespace TeluvConsole
