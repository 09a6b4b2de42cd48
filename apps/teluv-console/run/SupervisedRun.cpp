/*
 * Runs the selected cases in worker processes and writes their results in order. Execute selects
 * the cases, then loops: the scheduler dispatches batches, poll waits for signals, frames and
 * ends, and deadlines and the transcript are brought up to date. The scheduler decides and calls
 * back into Spawn, Hand, TakeBack, BatchEnd and EndCase to act on the pool. Cases go by their
 * position in mCases inside the console and by their index on the wire. The loop ends when the
 * transcript is done, or through Interrupt on a signal.
 */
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
    // Must be called in the console itself, as the pid is that of the calling process.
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
        // A module that is not loaded is left out, since CheckModules expects a worker to report
        // exactly this list, in this order.
        if (module.loaded)
        {
            loaded.push_back(module);
        }
    }
    return loaded;
}

// As SetupOf, but with the modules loaded now in place of those named in the settings.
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

// settings.selection is dereferenced and must be set. mPool is built from mExpected, so mExpected
// has to be declared before it in the class: members are initialized in declaration order.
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
        // Asked before the move, after which `process` is null.
        const bool canTakeBack = process->ClaimWord() != nullptr;
        mScheduler.Adopt({mPool.Adopt(std::move(process)), canTakeBack});
    }
}

// --order longest-first: each case's recorded duration, when there is one.
std::vector<std::optional<std::chrono::microseconds>> SupervisedRun::RecordedDurations() const
{
    if (!mDurations)
    {
        return {};
    }
    const std::map<std::u16string, std::chrono::microseconds> known = mDurations();
    // One entry for each position of mCases, left unset where no duration is known.
    std::vector<std::optional<std::chrono::microseconds>> recorded(mCases.size());
    for (std::size_t position = 0; position < mCases.size(); ++position)
    {
        if (const auto duration = known.find(mCases[position].qualifiedName); duration != known.end())
        {
            recorded[position] = duration->second;
        }
    }
    return recorded;
}

// Returns 0 when the run comes to its end, whatever the cases' outcomes, or the signal number when
// one cut it short. An error of the run itself is thrown after the workers are cleared away.
int SupervisedRun::Execute(const Teluv::UTF16String& path)
{
    mPath = path;
    mCases = SelectCases(mHost, mSelection, path, &mMatched);
    // Out of index order, PositionOf cannot search mCases by halves and needs a map. Indexes 7, 2,
    // 5 give 7 to 0, 2 to 1 and 5 to 2. A sorted selection leaves the map empty, which is how
    // PositionOf tells the two apart.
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
        // Widened char by char, which is right only for ASCII text.
        mTranscript.SetNotRunReason(std::u16string(reason.begin(), reason.end()));
    }
    mScheduler.Begin(mCases.size(), Scheduler::Expected(RecordedDurations()));

    StopSignals signals;
    try
    {
        std::vector<pollfd> polled;
        std::vector<WorkerId> ids;
        while (!mTranscript.Done(mScheduler))
        {
            mScheduler.Dispatch();
            // Entry 0 is for signals. Each worker then has two, in the order of `ids`: 1 + 2k for
            // its frames and 2 + 2k for its end, so the second worker has 3 and 4.
            polled.assign(1, {signals.Descriptor(), POLLIN, 0});
            ids.clear();
            mPool.Watch(polled, ids);
            const int ready = ::poll(polled.data(), polled.size(), PollTimeout());
            // A poll broken off by a signal is no error: the entries are not looked at in this
            // pass, but deadlines and progress still are.
            if (ready < 0 && errno != EINTR)
            {
                throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
            }
            if (ready > 0 && polled[0].revents != 0)
            {
                // After a suspension the pass goes on with the entries already polled; any other
                // signal ends the run.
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
            // Goes from the last worker to the first; k is decremented in the condition, so
            // ids.size() itself is never used as an index.
            for (std::size_t k = ids.size(); ready > 0 && k-- > 0;)
            {
                if (polled[2 + 2 * k].revents != 0)
                {
                    Ended(ids[k]);
                }
            }
            // Written once per wake-up rather than per case: as prompt, fewer writes.
            mOutput.flush();
            // After the frames are read, so that a case whose result has just been handled is not
            // stopped for its time.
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
        // The progress line goes first, so that the caller's error message does not land on it.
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
    // Of 10 selected cases with 7 run, 3 are left.
    mNotRun = mCases.size() - mTranscript.Counts().Run();
    return 0;
}

// Whatever the workers were running is cut short: it is recorded so, with the time it had
// run, not dropped; what finished is written in tree order, gaps reported as not run.
int SupervisedRun::Interrupt(int signal, StopSignals& signals)
{
    // A last read, so that cases already finished count as such and are not recorded as
    // interrupted.
    for (const WorkerId id : mPool.Ids())
    {
        Receive(id);
    }
    for (const Scheduler::Running& running : mScheduler.RunningCases())
    {
        // A case whose result is already held keeps it, and a broken worker's case is not recorded
        // here.
        if (!mPool[running.worker].broken && !mTranscript.Holds(running.position))
        {
            // Built as a fault with status 0 to get the name, times and ticks; outcome and signal
            // are then overwritten. It goes straight to the transcript, past the scheduler's
            // Settle, so an interrupted case is never retried.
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
    // What never started is a case of every report, as the in-process run reports it.
    mTranscript.WriteHeld(mScheduler, SignalStopReason(signal));
    if (mStopListener)
    {
        mStopListener(signal);
    }
    mTranscript.WriteSummary(mScheduler.Terminated());
    mNotRun = mCases.size() - mTranscript.Counts().Run();
    // Last, once the stop listener and the summary are done.
    signals.Restore();
    return signal;
}

// Without a claim word a batch cannot be taken back, and the scheduler is told so here.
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
        mSupervision.timeoutSeconds > 0 || mProgress.Enabled() || mSlow.Enabled() ||
        mMaxFailures > 0;
    // A failure limit sets both flags: the worker stops after a failure and reports each case at
    // once. A timeout, the progress line or slow-case naming sets only the second.
    message.U32((eachAtOnce ? Protocol::kReportEachCase : 0) |
                (mMaxFailures > 0 ? Protocol::kStopAfterFailure : 0));
    message.Text16(std::u16string_view(mPath.data(), mPath.size()));
    message.U32(static_cast<std::uint32_t>(batch.size()));
    for (const std::uint32_t position : batch)
    {
        // The index, not the position; PositionOf turns it back when the worker reports.
        message.U32(static_cast<std::uint32_t>(mCases[position].index));
    }
    message.End();
    WorkerProcess& process = *mPool[worker].process;
    // Before the batch is sent: the worker may claim its first case as soon as it reads the
    // message, and a later reset would undo that.
    if (std::atomic<std::uint64_t>* claim = process.ClaimWord())
    {
        Claim::Reset(*claim, static_cast<std::uint32_t>(batch.size()));
    }
    // A worker that is gone shows as ended at the next poll, with its batch still open.
    process.Send(message.Bytes());
}

// Takes back cases of a batch that the worker has not claimed, all of them or a tail. The claim
// word is used unchecked, here and in BatchEnd, so both are only for workers announced as able to
// give cases back.
std::uint32_t SupervisedRun::TakeBack(WorkerId worker, bool all)
{
    std::atomic<std::uint64_t>& claim = *mPool[worker].process->ClaimWord();
    return all ? Claim::TakeBackAll(claim) : Claim::TakeBackTail(claim);
}

std::uint32_t SupervisedRun::BatchEnd(WorkerId worker)
{
    return Claim::EndOf(*mPool[worker].process->ClaimWord());
}

// With isolation the signal is aimed at the pid from the case's Started frame; otherwise 0 is
// passed, as the case has no process of its own.
void SupervisedRun::EndCase(WorkerId worker, bool kill)
{
    mPool[worker].process->Signal(mSupervision.isolate ? mInHand[worker].runningPid : 0,
                                  kill ? SIGKILL : SIGTERM);
}

// Both go together: an entry left in mInHand would keep the pid and partial result of a worker
// that is gone.
void SupervisedRun::Release(WorkerId worker)
{
    mPool.Release(worker);
    mInHand.erase(worker);
}

// Ctrl-Z: the workers are stopped with the console and continued with it; the time
// stopped counts toward no case's timeout.
void SupervisedRun::Suspend(StopSignals& signals)
{
    // The workers stop first, while the console can still signal them; the screen is tidied before
    // the shell takes over the terminal.
    mPool.StopAll();
    mProgress.Erase();
    mOutput.flush();
    const auto stopped = Clock::now();
    signals.StopSelf();
    // Execution returns from StopSelf when the console is continued. The scheduler learns of the
    // pause before the workers go on: 30 s stopped are 30 s that no deadline counts.
    mScheduler.Paused(Clock::now() - stopped);
    mPool.ContinueAll();
}

// How long poll may sleep: 100 ms with a progress line to refresh, otherwise a minute, and less
// when a deadline or a slow case is due sooner.
int SupervisedRun::PollTimeout() const
{
    auto wait = std::chrono::milliseconds(mProgress.Enabled() ? 100 : 60000);
    const auto now = Clock::now();
    for (const auto due : {mScheduler.NextDeadline(now), mSlow.Next(now)})
    {
        if (due)
        {
            // Rounded up: 0.4 ms cut to 0 would make poll return at once, again and again, until
            // the time is reached.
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
    // The longest entry may have no case; the name then stays empty while its time is still shown.
    if (longest && longest->position)
    {
        name = kestova::utility::UTF16ToUTF8(mCases[*longest->position].qualifiedName);
    }
    mProgress.Show(mScheduler.Settled(), mCases.size(), mTranscript.Counts().Failed().size(), name,
                   longest ? Clock::now() - longest->since : Clock::duration{});
}


} // namespace TeluvConsole
