#pragma once

#include "host/Host.h"
#include "run/CaseReports.h"
#include "run/Progress.h"
#include "run/Scheduler.h"
#include "run/SlowCases.h"
#include "run/SupervisedTranscript.h"
#include "run/Supervisor.h"
#include "run/WorkerPool.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace TeluvConsole
{

// What a worker is started with, for the console's modules of the command line.
Worker::Setup SetupOf(const Supervisor::Settings& settings);

// One run: the loop that carries the scheduler's decisions out on the worker pool, reads
// what the workers report, and writes the transcript in tree order.
class SupervisedRun final : private Scheduler::Workers
{
public:
    using WorkerId = Scheduler::WorkerId;

    SupervisedRun(const Supervisor::Settings& settings, Host& host,
                  kestova::UTF16OutputStream& output, int outputDescriptor, int errorDescriptor,
                  RunReport* report, Teluv::RunObserver* screen,
                  const std::function<void(int)>& stopListener, PrestartedWorkers* prestarted);

    // Returns the signal that stopped the run, or 0.
    int Execute(const Teluv::UTF16String& path);
    std::size_t FailedCount() const noexcept { return mTranscript.Counts().Failed().size(); }
    // The selected cases that were not run to their end or interrupted.
    std::size_t NotRun() const noexcept { return mNotRun; }
    std::size_t Selected() const noexcept { return mCases.size(); }
    std::size_t Matched() const noexcept { return mMatched; }

private:
    // The case a worker has in hand, as far as the protocol tells it.
    struct InHand
    {
        pid_t runningPid = 0;
        std::uint64_t sinceTicks = 0;
        std::unique_ptr<Attempt> partial; // --isolate: a child's report, until its end is known
    };

    Spawned Spawn() override;
    void Hand(WorkerId worker, const std::vector<Scheduler::Position>& batch) override;
    std::uint32_t TakeBack(WorkerId worker, bool all) override;
    std::uint32_t BatchEnd(WorkerId worker) override;
    void EndCase(WorkerId worker, bool kill) override;
    void Release(WorkerId worker) override;

    void AdoptPrestarted();
    void Receive(WorkerId worker);
    void Handle(WorkerId worker, Protocol::Type type, const std::string& payload);
    void CheckModules(Protocol::Reader& reader);
    void Ended(WorkerId worker);
    void Complete(std::uint32_t position, std::unique_ptr<Attempt> attempt);
    CaseInHand InHandOf(WorkerId worker, std::uint32_t position, Scheduler::Time since,
                        bool timedOut);
    int Interrupt(int signal, StopSignals& signals);
    int PollTimeout() const;
    void Suspend(StopSignals& signals);
    void ShowProgress();
    std::uint32_t PositionOf(std::uint32_t index) const;
    std::vector<std::optional<std::chrono::microseconds>> RecordedDurations() const;

    const Options::Supervision& mSupervision;
    std::size_t mMaxFailures;
    const std::function<std::map<std::u16string, std::chrono::microseconds>()>& mDurations;
    const Selection& mSelection;
    kestova::UTF16OutputStream& mOutput;
    const std::function<void(int)>& mStopListener;
    Host& mHost;
    std::vector<Host::Module> mExpected; // the modules the console holds, in its order
    WorkerPool mPool;
    PrestartedWorkers* mPrestarted = nullptr; // while some are on their way
    Scheduler mScheduler;
    std::unordered_map<WorkerId, InHand> mInHand;
    Progress mProgress;
    SupervisedTranscript mTranscript;
    SlowCases mSlow;

    Teluv::UTF16String mPath;
    std::vector<SelectedCase> mCases; // in the order of the transcript
    // By index, when that order is not the tree's (--order rand).
    std::unordered_map<std::uint32_t, std::uint32_t> mPositions;
    std::size_t mMatched = 0; // cases the selection kept before the shard
    std::vector<std::vector<EarlierAttempt>> mEarlier; // retried cases' failed attempts
    std::size_t mNotRun = 0;
    OutputSpool mSpool;
};

} // namespace TeluvConsole
