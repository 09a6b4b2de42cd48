#include "run/Supervisor.h"

#include "host/Host.h"
#include "report/CaseResult.h"
#include "report/TickClock.h"
#include "run/Capture.h"
#include "run/CaseReports.h"
#include "run/Claim.h"
#include "run/Progress.h"
#include "run/Scheduler.h"
#include "run/TranscriptWriter.h"
#include "run/WorkerPool.h"
#include "run/WorkerProcess.h"

#include <Teluv/CaseSelector.h>
#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace TeluvConsole
{
namespace
{

using Clock = std::chrono::steady_clock;
using Outcome = CaseOutcome;
using Protocol::Type;
using WorkerId = Scheduler::WorkerId;

Worker::Setup SetupOf(const Supervisor::Settings& settings)
{
    Worker::Setup setup;
    setup.supervisor = static_cast<long>(::getpid());
    setup.isolate = settings.supervision.isolate;
    setup.library = settings.library;
    setup.modules = settings.modules;
    return setup;
}

// Workers load what the console holds now, after any module command, in its order.
std::vector<Host::Module> LoadedModules(const Host& host)
{
    std::vector<Host::Module> loaded;
    for (const Host::Module& module : host.Modules())
    {
        if (module.loaded)
        {
            loaded.push_back(module);
        }
    }
    return loaded;
}

Worker::Setup SetupFor(const Supervisor::Settings& settings, const std::vector<Host::Module>& modules)
{
    Worker::Setup setup = SetupOf(settings);
    setup.modules.clear();
    for (const Host::Module& module : modules)
    {
        setup.modules.push_back(module.path);
    }
    return setup;
}

Scheduler::Settings SchedulingOf(const Supervisor::Settings& settings)
{
    Scheduler::Settings scheduling;
    scheduling.jobs = settings.supervision.jobs;
    scheduling.retries = settings.supervision.retries;
    scheduling.isolate = settings.supervision.isolate;
    scheduling.timeoutSeconds = settings.supervision.timeoutSeconds;
    scheduling.maxFailures = settings.maxFailures;
    return scheduling;
}

// One run: the loop that carries the scheduler's decisions out on the worker pool, reads
// what the workers report, and writes the transcript in tree order.
class SupervisedRun final : private Scheduler::Workers
{
public:
    SupervisedRun(const Supervisor::Settings& settings, Host& host,
                  kestova::UTF16OutputStream& output, int outputDescriptor, int errorDescriptor,
                  RunReport* report, Teluv::RunObserver* screen,
                  const std::function<void(int)>& stopListener,
                  std::vector<std::unique_ptr<WorkerProcess>> prestarted)
        : mSupervision(settings.supervision), mSelection(*settings.selection), mOutput(output),
          mOutputDescriptor(outputDescriptor), mErrorDescriptor(errorDescriptor), mReport(report),
          mScreen(screen), mStopListener(stopListener), mHost(host), mExpected(LoadedModules(host)),
          mPool(SetupFor(settings, mExpected)), mScheduler(SchedulingOf(settings), *this),
          mProgress(settings.progress, errorDescriptor), mWriter(output), mBrief(settings.brief)
    {
        // Workers started before, for the modules of the command line, serve only while
        // the console holds just those.
        if (mPool.Setup().modules != settings.modules)
        {
            prestarted.clear();
        }
        for (std::unique_ptr<WorkerProcess>& process : prestarted)
        {
            const bool canTakeBack = process->ClaimWord() != nullptr;
            mScheduler.Adopt({mPool.Adopt(std::move(process)), canTakeBack});
        }
    }

    // Returns the signal that stopped the run, or 0.
    int Execute(const Teluv::UTF16String& path);
    std::size_t FailedCount() const noexcept { return mTally.Failed().size(); }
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
    void EndCase(WorkerId worker, bool kill) override;
    void Release(WorkerId worker) override;

    void FindDuplicates();
    void Receive(WorkerId worker);
    void Handle(WorkerId worker, Type type, const std::string& payload);
    void CheckModules(Protocol::Reader& reader);
    void Ended(WorkerId worker);
    void Complete(std::uint32_t position, std::unique_ptr<Attempt> attempt);
    CaseInHand InHandOf(WorkerId worker, std::uint32_t position, Clock::time_point since,
                        bool timedOut);
    int Interrupt(int signal, StopSignals& signals);
    int PollTimeout() const;
    void Suspend(StopSignals& signals);
    void Emit();
    void Write(std::uint32_t position, Attempt& attempt);
    void WriteHeading();
    void WriteSummary();
    void ShowProgress();
    std::uint32_t PositionOf(std::uint32_t index) const;
    bool Finished() const { return mEmitted >= mScheduler.Limit(); }

    const Options::Supervision& mSupervision;
    const Selection& mSelection;
    kestova::UTF16OutputStream& mOutput;
    int mOutputDescriptor;
    int mErrorDescriptor;
    RunReport* mReport;
    Teluv::RunObserver* mScreen;
    const std::function<void(int)>& mStopListener;
    Host& mHost;
    std::vector<Host::Module> mExpected; // the modules the console holds, in its order
    WorkerPool mPool;
    Scheduler mScheduler;
    std::unordered_map<WorkerId, InHand> mInHand;
    Progress mProgress;
    TranscriptWriter mWriter;
    bool mBrief; // --brief: only the blocks of failed cases
    Tally mTally;

    Teluv::UTF16String mPath;
    std::vector<SelectedCase> mCases;
    std::vector<std::unique_ptr<Attempt>> mResults; // by position, until written
    std::map<Teluv::UTF16String, std::u16string> mDuplicates; // logs so far
    std::size_t mMatched = 0; // cases the selection kept before the shard
    std::vector<std::vector<EarlierAttempt>> mEarlier; // retried cases' failed attempts
    std::size_t mEmitted = 0;
    std::size_t mNotRun = 0;
    OutputSpool mSpool;
    bool mHeadingWritten = false;
};

std::uint32_t SupervisedRun::PositionOf(std::uint32_t index) const
{
    const auto found = std::lower_bound(mCases.begin(), mCases.end(), index,
                                        [](const SelectedCase& entry, std::uint32_t wanted)
                                        { return entry.index < wanted; });
    if (found == mCases.end() || found->index != index)
    {
        throw Protocol::Broken("a worker reported a case that it was not given");
    }
    return static_cast<std::uint32_t>(found - mCases.begin());
}

// In-process, a name installed twice shows the logs of its earlier runs in this run before
// its own; only such names keep their logs here.
void SupervisedRun::FindDuplicates()
{
    std::unordered_set<std::u16string_view> seen;
    seen.reserve(mCases.size());
    for (const SelectedCase& entry : mCases)
    {
        if (!seen.insert(std::u16string_view(entry.qualifiedName)).second)
        {
            mDuplicates.emplace(
                Teluv::UTF16String(entry.qualifiedName.begin(), entry.qualifiedName.end()),
                std::u16string());
        }
    }
}

int SupervisedRun::Execute(const Teluv::UTF16String& path)
{
    mPath = path;
    mCases = SelectCases(mHost, mSelection, path, &mMatched);
    mResults.resize(mCases.size());
    FindDuplicates();
    mScheduler.Begin(mCases.size());

    StopSignals signals;
    try
    {
        std::vector<pollfd> polled;
        std::vector<WorkerId> ids;
        while (!Finished())
        {
            mScheduler.Dispatch();
            polled.assign(1, {signals.Descriptor(), POLLIN, 0});
            ids.clear();
            mPool.Watch(polled, ids);
            const int ready = ::poll(polled.data(), polled.size(), PollTimeout());
            if (ready < 0 && errno != EINTR)
            {
                throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
            }
            if (ready > 0 && polled[0].revents != 0)
            {
                if (const int signal = signals.Take(); signal == SIGTSTP)
                {
                    Suspend(signals);
                }
                else if (signal != 0)
                {
                    return Interrupt(signal, signals);
                }
            }
            // Results first, then ends: a worker's last words come before its death.
            for (std::size_t k = 0; ready > 0 && k < ids.size(); ++k)
            {
                if (polled[1 + 2 * k].revents != 0)
                {
                    Receive(ids[k]);
                }
            }
            for (std::size_t k = ids.size(); ready > 0 && k-- > 0;)
            {
                if (polled[2 + 2 * k].revents != 0)
                {
                    Ended(ids[k]);
                }
            }
            // Written once per wake-up rather than per case: as prompt, fewer writes.
            mOutput.flush();
            mScheduler.CheckDeadlines(Clock::now());
            Emit(); // a case given up on may have been what the transcript waited for
            ShowProgress();
        }
    }
    catch (...)
    {
        mProgress.Erase();
        mPool.Clear();
        throw;
    }
    mPool.Clear();
    WriteSummary();
    mNotRun = mCases.size() - mTally.Run();
    return 0;
}

// Whatever the workers were running is cut short: it is recorded so, with the time it had
// run, not dropped; what finished is written in tree order, gaps left out.
int SupervisedRun::Interrupt(int signal, StopSignals& signals)
{
    for (const WorkerId id : mPool.Ids())
    {
        Receive(id);
    }
    for (const Scheduler::Running& running : mScheduler.RunningCases())
    {
        if (!mPool[running.worker].broken && !mResults[running.position])
        {
            std::unique_ptr<Attempt> attempt = Fault(
                InHandOf(running.worker, running.position, running.since, running.timedOut),
                mSupervision.timeoutSeconds, 0);
            attempt->result.outcome = Outcome::Interrupted;
            attempt->result.signal = signal;
            attempt->Complete();
            mResults[running.position] = std::move(attempt);
        }
    }
    mPool.Clear(); // stops every worker and its group
    for (; mEmitted < mScheduler.Limit(); ++mEmitted)
    {
        if (mResults[mEmitted])
        {
            Write(static_cast<std::uint32_t>(mEmitted), *mResults[mEmitted]);
            mResults[mEmitted].reset();
        }
    }
    if (mStopListener)
    {
        mStopListener(signal);
    }
    WriteSummary();
    mNotRun = mCases.size() - mTally.Run();
    signals.Restore();
    return signal;
}

Scheduler::Workers::Spawned SupervisedRun::Spawn()
{
    const WorkerId id = mPool.Spawn();
    return {id, mPool[id].process->ClaimWord() != nullptr};
}

void SupervisedRun::Hand(WorkerId worker, const std::vector<Scheduler::Position>& batch)
{
    Protocol::Writer message;
    message.Begin(Type::Run);
    const bool eachAtOnce = mSupervision.timeoutSeconds > 0 || mProgress.Enabled();
    message.U32(eachAtOnce ? Protocol::kReportEachCase : 0);
    message.Text16(std::u16string_view(mPath.data(), mPath.size()));
    message.U32(static_cast<std::uint32_t>(batch.size()));
    for (const std::uint32_t position : batch)
    {
        message.U32(static_cast<std::uint32_t>(mCases[position].index));
    }
    message.End();
    WorkerProcess& process = *mPool[worker].process;
    if (std::atomic<std::uint64_t>* claim = process.ClaimWord())
    {
        Claim::Reset(*claim, static_cast<std::uint32_t>(batch.size()));
    }
    // A worker that is gone shows as ended at the next poll, with its batch still open.
    process.Send(message.Bytes());
}

std::uint32_t SupervisedRun::TakeBack(WorkerId worker, bool all)
{
    std::atomic<std::uint64_t>& claim = *mPool[worker].process->ClaimWord();
    return all ? Claim::TakeBackAll(claim) : Claim::TakeBackTail(claim);
}

void SupervisedRun::EndCase(WorkerId worker, bool kill)
{
    mPool[worker].process->Signal(mSupervision.isolate ? mInHand[worker].runningPid : 0,
                                  kill ? SIGKILL : SIGTERM);
}

void SupervisedRun::Release(WorkerId worker)
{
    mPool.Release(worker);
    mInHand.erase(worker);
}

void SupervisedRun::Receive(WorkerId worker)
{
    WorkerPool::Member& member = mPool[worker];
    if (member.broken)
    {
        return; // what follows the break cannot be trusted; its end is on the way
    }
    bool open = true;
    bool more = true;
    Type type{};
    std::string payload;
    try
    {
        while (more)
        {
            open = member.process->Receive(member.frames, more);
            while (member.frames.Next(type, payload))
            {
                Handle(worker, type, payload);
            }
        }
    }
    catch (const Protocol::Broken&)
    {
        mPool.Break(member);
        return;
    }
    // At its end the pipe is no longer polled; what the worker left is read at its end
    // (the worker keeps a copy of its side, so only its end or a case that closed every
    // descriptor ends it).
    member.wakeClosed = !open;
}

void SupervisedRun::CheckModules(Protocol::Reader& reader)
{
    const std::uint32_t count = reader.U32();
    if (count != mExpected.size())
    {
        throw std::runtime_error("a worker loaded other modules than this console holds");
    }
    for (const Host::Module& expected : mExpected)
    {
        const std::string path = reader.Text();
        const FileIdentity identity = reader.TakeIdentity();
        if (path != expected.path)
        {
            throw std::runtime_error("a worker loaded other modules than this console holds");
        }
        if (identity != expected.identity)
        {
            throw std::runtime_error(path + " changed on disk since it was loaded: run module.reload");
        }
    }
}

CaseInHand SupervisedRun::InHandOf(WorkerId worker, std::uint32_t position,
                                   Clock::time_point since, bool timedOut)
{
    return {mCases[position].qualifiedName, timedOut, since, mInHand[worker].sinceTicks};
}

void SupervisedRun::Handle(WorkerId worker, Type type, const std::string& payload)
{
    Protocol::Reader reader(type, payload);
    switch (type)
    {
    case Type::Ready:
        CheckModules(reader);
        mScheduler.Ready(worker);
        return;
    case Type::LoadFailed:
        throw std::runtime_error("a worker could not load what this console loaded: " +
                                 reader.Text());
    case Type::Started:
    {
        const std::uint32_t position = PositionOf(reader.U32());
        InHand& inHand = mInHand[worker];
        inHand.runningPid = static_cast<pid_t>(reader.U32());
        // When the case started, as the worker saw it: the frame may be read much later.
        const Clock::time_point started{Clock::duration(reader.U64())};
        inHand.sinceTicks = reader.U64();
        mScheduler.Started(worker, position, std::min(started, Clock::now()));
        return;
    }
    case Type::Finished:
    {
        const std::uint32_t position = PositionOf(reader.U32());
        std::unique_ptr<Attempt> attempt =
            ReadFinished(reader, mCases[position].qualifiedName, mSpool);
        if (mScheduler.TimedOut(worker))
        {
            // It ran past its time and was stopped, whatever it did in its last moment.
            attempt->result.outcome = Outcome::TimedOut;
            attempt->result.timeoutSeconds = mSupervision.timeoutSeconds;
        }
        if (mSupervision.isolate)
        {
            mInHand[worker].partial = std::move(attempt);
            return;
        }
        mScheduler.Reported(worker, position, attempt->result.leak != Leak::None);
        Complete(position, std::move(attempt));
        return;
    }
    case Type::ChildEnded:
    {
        const std::uint32_t position = PositionOf(reader.U32());
        const int status = reader.I32();
        Protocol::Capture out = reader.TakeCapture();
        Protocol::Capture err = reader.TakeCapture();
        const Leak leaked = LeakOf(reader.U8());
        std::unique_ptr<Attempt> attempt = std::move(mInHand[worker].partial);
        if (!attempt)
        {
            const Scheduler::Running running = mScheduler.Current(worker);
            attempt = Fault(InHandOf(worker, running.position, running.since, running.timedOut),
                            mSupervision.timeoutSeconds, status);
        }
        attempt->result.out.Append(out.kept, out.total);
        attempt->result.err.Append(err.kept, err.total);
        attempt->result.leak = Worse(attempt->result.leak, leaked);
        mScheduler.Reported(worker, position, attempt->result.leak != Leak::None);
        Complete(position, std::move(attempt));
        return;
    }
    case Type::BatchDone:
        if (const std::optional<Scheduler::Position> missing = mScheduler.BatchDone(worker))
        {
            throw std::runtime_error(
                "a worker did not find " +
                kestova::utility::UTF16ToUTF8(mCases[*missing].qualifiedName) +
                ", which this console selected");
        }
        return;
    case Type::Run:
        break;
    }
    throw Protocol::Broken("a message of unknown kind");
}

void SupervisedRun::Ended(WorkerId worker)
{
    // Everything it wrote to its spool before it ended, the Started of the case it was
    // running included.
    Receive(worker);
    const int status = mPool[worker].process->Reap();
    const Scheduler::Death death = mScheduler.Died(worker);
    switch (death.kind)
    {
    case Scheduler::Death::Kind::WhileLoading:
        throw std::runtime_error("a worker ended while loading the modules: " + DescribeEnd(status));
    case Scheduler::Death::Kind::TooOften:
        throw std::runtime_error("workers keep ending between cases: " + DescribeEnd(status));
    case Scheduler::Death::Kind::Nothing:
    case Scheduler::Death::Kind::BetweenCases:
        Release(worker);
        return;
    case Scheduler::Death::Kind::Blamed:
        break;
    }
    const CaseInHand inHand = InHandOf(worker, death.position, death.since, death.timedOut);
    WorkerPool::Member& member = mPool[worker];
    std::unique_ptr<Attempt>& partial = mInHand[worker].partial;
    std::unique_ptr<Attempt> attempt =
        mSupervision.isolate && partial ? std::move(partial)
        : member.broken                 ? BrokeProtocol(inHand, mSupervision.timeoutSeconds)
                                        : Fault(inHand, mSupervision.timeoutSeconds, status);
    const Protocol::Capture out = CaptureFile::Take(member.process->CaptureOut());
    const Protocol::Capture err = CaptureFile::Take(member.process->CaptureErr());
    attempt->result.out.Append(out.kept, out.total);
    attempt->result.err.Append(err.kept, err.total);
    Release(worker);
    Complete(death.position, std::move(attempt));
}

void SupervisedRun::Complete(std::uint32_t position, std::unique_ptr<Attempt> attempt)
{
    const Scheduler::Settlement settlement = mScheduler.Settle(position, attempt->result.outcome);
    if (settlement.verdict == Scheduler::Settlement::Verdict::Dropped)
    {
        return; // after a case that ended the run: as if it never ran
    }
    attempt->Complete();
    CaseResult& result = attempt->result;
    result.attempt = settlement.attempt;
    result.attemptsAllowed = mSupervision.retries + 1;
    if (settlement.verdict == Scheduler::Settlement::Verdict::Retry)
    {
        if (mEarlier.empty())
        {
            mEarlier.resize(mCases.size());
        }
        mEarlier[position].push_back({result.outcome, FailureMessage(result)});
        return;
    }
    if (!mEarlier.empty())
    {
        result.earlierAttempts = std::move(mEarlier[position]);
    }
    if (settlement.endsRun)
    {
        for (std::size_t k = position + 1; k < mResults.size(); ++k)
        {
            mResults[k].reset();
        }
    }
    mResults[position] = std::move(attempt);
    Emit();
}

// Ctrl-Z: the workers are stopped with the console and continued with it; the time
// stopped counts toward no case's timeout.
void SupervisedRun::Suspend(StopSignals& signals)
{
    mPool.StopAll();
    mProgress.Erase();
    mOutput.flush();
    const auto stopped = Clock::now();
    signals.StopSelf();
    mScheduler.Paused(Clock::now() - stopped);
    mPool.ContinueAll();
}

int SupervisedRun::PollTimeout() const
{
    auto wait = std::chrono::milliseconds(mProgress.Enabled() ? 100 : 60000);
    if (const auto due = mScheduler.NextDeadline(Clock::now()))
    {
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*due));
    }
    return static_cast<int>(wait.count());
}

void SupervisedRun::Emit()
{
    while (mEmitted < mScheduler.Limit() &&
           (mResults[mEmitted] || mScheduler.Abandoned(static_cast<std::uint32_t>(mEmitted))))
    {
        if (mResults[mEmitted])
        {
            Write(static_cast<std::uint32_t>(mEmitted), *mResults[mEmitted]);
            mResults[mEmitted].reset();
        }
        ++mEmitted;
    }
}

void SupervisedRun::WriteHeading()
{
    if (mHeadingWritten)
    {
        return;
    }
    mHeadingWritten = true;
    mProgress.Erase();
    mWriter.Heading(std::u16string_view(mPath.data(), mPath.size()));
    if (mScreen != nullptr)
    {
        mScreen->RunStarted(Teluv::UTF16String(mPath.begin(), mPath.end()));
    }
    if (mReport != nullptr)
    {
        mReport->RunStarted(std::u16string(mPath.begin(), mPath.end()));
    }
}

void SupervisedRun::Write(std::uint32_t position, Attempt& attempt)
{
    WriteHeading();
    mProgress.Erase();
    const Teluv::UTF16String name(mCases[position].qualifiedName.begin(),
                                  mCases[position].qualifiedName.end());
    CaseResult& result = attempt.result;
    // --brief: a case that passed or was skipped leaves what it wrote itself, not a line of
    // the runner's, and its log is not kept for a later run of its name: the block of a
    // failed case holds that run's log alone, as the in-process brief run writes it.
    const bool block = !mBrief || IsFailure(result.outcome);
    if (block)
    {
        mWriter.CaseStarted(result.qualifiedName, result.trace);
    }
    // Where the library tells its observer that the case ended: before its log.
    if (mScreen != nullptr)
    {
        mScreen->CaseFinished(name, RunnerOutcome(result.outcome), result.log);
    }
    if (!result.out.Empty() || !result.err.Empty())
    {
        mOutput.flush();
        result.out.CopyTo(mOutputDescriptor);
        result.err.CopyTo(mErrorDescriptor);
    }
    if (block)
    {
        const auto duplicate = mBrief ? mDuplicates.end() : mDuplicates.find(name);
        if (duplicate != mDuplicates.end())
        {
            mWriter.CaseEnded(result, duplicate->second);
            duplicate->second += mWriter.LastLog();
        }
        else
        {
            mWriter.CaseEnded(result);
        }
    }
    if (mScheduler.Terminated() && mScheduler.Limit() == position + 1)
    {
        mWriter.SequenceTerminated();
    }
    mTally.Count(result);
    if (mReport != nullptr)
    {
        mReport->CaseFinished(result);
    }
}

void SupervisedRun::WriteSummary()
{
    WriteHeading();
    mProgress.Erase();
    mWriter.Summary(mTally);
    mOutput.flush();
    const std::size_t run = mTally.Run();
    const std::size_t failed = mTally.Failed().size();
    if (mScreen != nullptr)
    {
        mScreen->RunFinished(run, failed, mScheduler.Terminated());
    }
    if (mReport != nullptr)
    {
        mReport->RunFinished(run, failed, mScheduler.Terminated());
    }
}

void SupervisedRun::ShowProgress()
{
    if (!mProgress.Enabled())
    {
        return;
    }
    const std::optional<Scheduler::Oldest> longest = mScheduler.Longest();
    std::string name;
    if (longest && longest->position)
    {
        name = kestova::utility::UTF16ToUTF8(mCases[*longest->position].qualifiedName);
    }
    mProgress.Show(mScheduler.Settled(), mCases.size(), mTally.Failed().size(), name,
                   longest ? Clock::now() - longest->since : Clock::duration{});
}

} // namespace

Supervisor::Supervisor(Settings settings, Host& host, Console& console,
                       kestova::UTF16OutputStream& output, int outputDescriptor,
                       int errorDescriptor)
    : mSettings(std::move(settings)), mHost(host), mConsole(console), mOutput(output),
      mOutputDescriptor(outputDescriptor), mErrorDescriptor(errorDescriptor)
{
    FitJobsToDescriptors();
}

void Supervisor::FitJobsToDescriptors()
{
    std::string warning;
    mSettings.supervision.jobs =
        WorkerPool::FitJobsToDescriptors(mSettings.supervision.jobs, warning);
    if (!warning.empty())
    {
        mConsole.ReportError(warning);
    }
}

Supervisor::~Supervisor() = default;

void Supervisor::Prestart()
{
    const Worker::Setup setup = SetupOf(mSettings);
    for (unsigned k = 0; k < std::max(1u, mSettings.supervision.jobs); ++k)
    {
        auto process = std::make_unique<WorkerProcess>();
        std::string error;
        if (!process->Spawn(setup, error))
        {
            return; // the run tries again and reports it
        }
        mPrestarted.push_back(std::move(process));
    }
}

void Supervisor::List(const kestova::UTF16String& path)
{
    mListing->List(path);
}

void Supervisor::Run(const kestova::UTF16String& typed)
{
    const SelectionPolicy& policy = mSettings.policy;
    const kestova::UTF16String path =
        typed.empty() && policy.defaultPath
            ? kestova::UTF16String(policy.defaultPath->begin(), policy.defaultPath->end())
            : typed;
    int signal = 0;
    std::size_t matched = 0;
    {
        SupervisedRun run(mSettings, mHost, mOutput, mOutputDescriptor, mErrorDescriptor, mReport,
                          mScreen, mStopListener, std::move(mPrestarted));
        mPrestarted.clear();
        signal = run.Execute(path);
        matched = run.Matched();
        mNotRun = run.NotRun();
        if (signal != 0)
        {
            mConsole.ReportError("stopped by " + DescribeSignal(signal) + "; " +
                                 std::to_string(run.NotRun()) + " of the " +
                                 std::to_string(run.Selected()) + " selected cases were not run");
        }
        if (run.FailedCount() > 0)
        {
            mConsole.Raise(kTestsFailed);
        }
    }
    if (signal == 0)
    {
        mOutput.flush();
        CheckMatched(mHost, mConsole, *mSettings.selection, policy, matched, "test.run", path);
    }
    if (signal != 0)
    {
        if (mInterrupted)
        {
            mInterrupted(signal);
        }
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

} // namespace TeluvConsole
