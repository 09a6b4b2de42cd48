#include "run/SupervisedRun.h"

#include "host/Host.h"
#include "run/Capture.h"
#include "run/Claim.h"
#include "run/FailureLimit.h"
#include "run/WorkerProcess.h"

#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace TeluvConsole
{

Worker::Setup SetupOf(const Supervisor::Settings& settings)
{
    Worker::Setup setup;
    setup.supervisor = static_cast<long>(::getpid());
    setup.isolate = settings.supervision.isolate;
    setup.library = settings.library;
    setup.modules = settings.modules;
    return setup;
}

namespace
{

using Clock = std::chrono::steady_clock;
using Outcome = CaseOutcome;
using Protocol::Type;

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

} // namespace

SupervisedRun::SupervisedRun(const Supervisor::Settings& settings, Host& host,
              kestova::UTF16OutputStream& output, int outputDescriptor, int errorDescriptor,
              RunReport* report, Teluv::RunObserver* screen,
              const std::function<void(int)>& stopListener,
              std::vector<std::unique_ptr<WorkerProcess>> prestarted)
    : mSupervision(settings.supervision), mMaxFailures(settings.maxFailures), mDurations(settings.durations), mSelection(*settings.selection), mOutput(output),
      mStopListener(stopListener), mHost(host), mExpected(LoadedModules(host)),
      mPool(SetupFor(settings, mExpected)), mScheduler(SchedulingOf(settings), *this),
      mProgress(settings.progress, errorDescriptor),
      mTranscript(output, outputDescriptor, errorDescriptor, report, screen, mProgress,
                  settings.brief),
      mSlow(settings.slowAfter, errorDescriptor)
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

std::uint32_t SupervisedRun::PositionOf(std::uint32_t index) const
{
    if (!mPositions.empty())
    {
        const auto position = mPositions.find(index);
        if (position == mPositions.end())
        {
            throw Protocol::Broken("a worker reported a case that it was not given");
        }
        return position->second;
    }
    const auto found = std::lower_bound(mCases.begin(), mCases.end(), index,
                                        [](const SelectedCase& entry, std::uint32_t wanted)
                                        { return entry.index < wanted; });
    if (found == mCases.end() || found->index != index)
    {
        throw Protocol::Broken("a worker reported a case that it was not given");
    }
    return static_cast<std::uint32_t>(found - mCases.begin());
}

// --order longest-first: each case's recorded duration, the upper median of those known for
// a case without one (as a shard by time weighs it); none when nothing is known.
std::vector<std::chrono::microseconds> SupervisedRun::ExpectedDurations() const
{
    if (!mDurations)
    {
        return {};
    }
    const std::map<std::u16string, std::chrono::microseconds> known = mDurations();
    std::vector<std::chrono::microseconds> expected(mCases.size(), std::chrono::microseconds(-1));
    std::vector<std::chrono::microseconds> found;
    for (std::size_t position = 0; position < mCases.size(); ++position)
    {
        const auto duration = known.find(mCases[position].qualifiedName);
        if (duration != known.end())
        {
            expected[position] = duration->second;
            found.push_back(duration->second);
        }
    }
    if (found.empty())
    {
        return {};
    }
    std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(found.size() / 2),
                     found.end());
    const std::chrono::microseconds median = found[found.size() / 2];
    for (std::chrono::microseconds& duration : expected)
    {
        duration = duration.count() < 0 ? median : duration;
    }
    return expected;
}

int SupervisedRun::Execute(const Teluv::UTF16String& path)
{
    mPath = path;
    mCases = SelectCases(mHost, mSelection, path, &mMatched);
    if (!std::is_sorted(mCases.begin(), mCases.end(),
                        [](const SelectedCase& left, const SelectedCase& right)
                        { return left.index < right.index; }))
    {
        mPositions.reserve(mCases.size());
        for (std::uint32_t position = 0; position < mCases.size(); ++position)
        {
            mPositions.emplace(static_cast<std::uint32_t>(mCases[position].index), position);
        }
    }
    mTranscript.Begin(path, mCases);
    if (mMaxFailures > 0)
    {
        const std::string reason = FailureLimit::Reason(mMaxFailures);
        mTranscript.SetNotRunReason(std::u16string(reason.begin(), reason.end()));
    }
    mScheduler.Begin(mCases.size(), ExpectedDurations());

    StopSignals signals;
    try
    {
        std::vector<pollfd> polled;
        std::vector<WorkerId> ids;
        while (!mTranscript.Done(mScheduler))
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
            if (mSlow.Enabled())
            {
                mSlow.Check(
                    mScheduler.RunningCases(), Clock::now(),
                    [&](Scheduler::Position position)
                    { return std::u16string_view(mCases[position].qualifiedName); },
                    [&] { mProgress.Erase(); });
            }
            mTranscript.WriteDue(mScheduler); // a case given up on may have been what the transcript waited for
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
    mTranscript.WriteSummary(mScheduler.Terminated());
    if (mTranscript.NotRunReported() > 0)
    {
        // After the summary and what the reports write there, as the in-process run.
        mOutput << kestova::utility::UTF8ToUTF16(
            FailureLimit::NotRunLine(mTranscript.NotRunReported(), mMaxFailures));
        kestova::EndLine(mOutput);
        mOutput.flush();
    }
    mNotRun = mCases.size() - mTranscript.Counts().Run();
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
        if (!mPool[running.worker].broken && !mTranscript.Holds(running.position))
        {
            std::unique_ptr<Attempt> attempt = Fault(
                InHandOf(running.worker, running.position, running.since, running.timedOut),
                mSupervision.timeoutSeconds, 0);
            attempt->result.outcome = Outcome::Interrupted;
            attempt->result.signal = signal;
            attempt->Complete();
            mTranscript.Hold(running.position, std::move(attempt));
        }
    }
    mPool.Clear(); // stops every worker and its group
    mTranscript.WriteHeld(mScheduler);
    if (mStopListener)
    {
        mStopListener(signal);
    }
    mTranscript.WriteSummary(mScheduler.Terminated());
    mNotRun = mCases.size() - mTranscript.Counts().Run();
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
    // What watches the running cases must hear of each start at once.
    const bool eachAtOnce =
        mSupervision.timeoutSeconds > 0 || mProgress.Enabled() || mSlow.Enabled();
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

std::uint32_t SupervisedRun::TakeBack(WorkerId worker)
{
    return Claim::TakeBackTail(*mPool[worker].process->ClaimWord());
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
        mTranscript.DropAfter(position);
    }
    mTranscript.Hold(position, std::move(attempt));
    mTranscript.WriteDue(mScheduler);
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
    const auto now = Clock::now();
    for (const auto due : {mScheduler.NextDeadline(now), mSlow.Next(now)})
    {
        if (due)
        {
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*due));
        }
    }
    return static_cast<int>(wait.count());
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
    mProgress.Show(mScheduler.Settled(), mCases.size(), mTranscript.Counts().Failed().size(), name,
                   longest ? Clock::now() - longest->since : Clock::duration{});
}


} // namespace TeluvConsole
