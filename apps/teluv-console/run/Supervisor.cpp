#include "run/Supervisor.h"

#include "host/Host.h"
#include "report/CaseResult.h"
#include "report/TickClock.h"
#include "run/Capture.h"
#include "run/Claim.h"
#include "run/Progress.h"
#include "run/TranscriptWriter.h"
#include "run/WorkerProcess.h"

#include <Teluv/CaseSelector.h>
#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <string_view>
#include <unordered_set>
#include <unordered_map>


namespace TeluvConsole
{
namespace
{

using Clock = std::chrono::steady_clock;
using Outcome = CaseOutcome;
using Protocol::Type;

// The counter the library's "Elapsed Time" lines count, for the cases the supervisor
// times itself (a crash leaves no line of the worker's).

// A failure that does not end the run may be tried again.
bool Retriable(Outcome outcome)
{
    return IsFailure(outcome) && !EndsTheRun(outcome) && outcome != Outcome::Interrupted;
}

std::u16string Widen(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}


std::string DescribeEnd(int status)
{
    if (WIFSIGNALED(status))
    {
        return "Crashed: " + DescribeSignal(WTERMSIG(status));
    }
    if (WIFEXITED(status))
    {
        return "Exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return "Ended with wait status " + std::to_string(status);
}

// How a process that reported nothing for its case ended, as the case's outcome.
void SetEnd(CaseResult& result, int status)
{
    if (WIFSIGNALED(status))
    {
        result.outcome = Outcome::Crashed;
        result.signal = WTERMSIG(status);
        return;
    }
    result.outcome = Outcome::Exited;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : status;
}

// One attempt at a case, as it arrives from a worker or is made up for a worker's end.
struct Attempt
{
    CaseResult result; // its views point into this attempt once it is complete
    std::u16string log;
    std::u16string trace; // what the case wrote to the trace stream itself
    struct
    {
        std::uint32_t start = 0;
        std::uint32_t size = 0;
    } message;                      // in `log`
    std::uint32_t reasonStart = 0; // in `log`, 0 for none
};

Leak LeakOf(std::uint8_t sent)
{
    if (sent > static_cast<std::uint8_t>(Leak::Process))
    {
        throw Protocol::Broken("a worker sent a leak of unknown kind");
    }
    return static_cast<Leak>(sent);
}

// One holding the output outweighs one that does not.
Leak Worse(Leak left, Leak right)
{
    if (left == Leak::HoldingOutput || right == Leak::HoldingOutput)
    {
        return Leak::HoldingOutput;
    }
    return std::max(left, right);
}

struct Slot
{
    std::unique_ptr<WorkerProcess> process;
    Protocol::FrameBuffer frames;
    enum class State
    {
        Loading,
        Idle,
        Busy
    } state = State::Loading;
    bool fresh = true; // has run no case yet
    std::vector<std::uint32_t> batch; // positions in the case list, ascending
    std::size_t done = 0;             // how many of the batch are reported
    bool running = false;             // a Started came for batch[done]
    pid_t runningPid = 0;
    bool broken = false; // it sent what the protocol does not allow; killed
    bool wakeClosed = false;
    bool stopped = false; // it stopped its batch early for a reason of its own (a leak)
    Clock::time_point since = Clock::now(); // start of the running case, or the last event
    std::uint64_t sinceTicks = TickClock::Now();
    bool timedOut = false;
    Clock::time_point killAt{};
    std::unique_ptr<Attempt> partial; // --isolate: a child's report, until its end is known
    bool retire = false;              // kill once its current case is reported
};

Worker::Setup SetupOf(const Supervisor::Settings& settings);

// SIGINT, SIGTERM, SIGHUP and SIGTSTP during a run are written to a pipe that the run's
// loop polls.
int gSignalPipe = -1;

extern "C" void NoteSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(gSignalPipe, &byte, 1);
    errno = saved;
}

class SignalScope
{
public:
    SignalScope()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
        }
        mRead = ends[0];
        gSignalPipe = ends[1];
        struct sigaction action
        {
        };
        action.sa_handler = NoteSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t index = 0; index < std::size(kSignals); ++index)
        {
            ::sigaction(kSignals[index], nullptr, &mSaved[index]);
            // A signal the console was started ignoring stays ignored.
            if (mSaved[index].sa_handler != SIG_IGN)
            {
                ::sigaction(kSignals[index], &action, nullptr);
            }
        }
    }
    ~SignalScope()
    {
        Restore();
        ::close(mRead);
        ::close(gSignalPipe);
        gSignalPipe = -1;
    }
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

    void Restore() noexcept
    {
        for (std::size_t index = 0; index < std::size(kSignals); ++index)
        {
            ::sigaction(kSignals[index], &mSaved[index], nullptr);
        }
    }
    // Stops this process as SIGTSTP would have had it not been caught, and returns once it
    // is continued (at once where the kernel discards the stop, as for an orphaned group).
    void StopSelf() noexcept
    {
        struct sigaction action
        {
        };
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        struct sigaction ours
        {
        };
        ::sigaction(SIGTSTP, &action, &ours);
        ::kill(::getpid(), SIGTSTP);
        ::sigaction(SIGTSTP, &ours, nullptr);
    }
    int Descriptor() const noexcept { return mRead; }
    int Take() const noexcept
    {
        unsigned char byte = 0;
        return ::read(mRead, &byte, 1) == 1 ? byte : 0;
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};
    int mRead = -1;
    struct sigaction mSaved[std::size(kSignals)];
};

class SupervisedRun
{
public:
    SupervisedRun(const Supervisor::Settings& settings, Host& host,
                  kestova::UTF16OutputStream& output, int outputDescriptor, int errorDescriptor,
                  RunReport* report, Teluv::RunObserver* screen,
                  const std::function<void(int)>& stopListener,
                  std::vector<std::unique_ptr<WorkerProcess>> prestarted)
        : mSupervision(settings.supervision), mSelection(*settings.selection), mOutput(output),
          mOutputDescriptor(outputDescriptor), mErrorDescriptor(errorDescriptor), mReport(report),
          mScreen(screen), mStopListener(stopListener),
          mHost(host), mProgress(settings.progress, errorDescriptor), mWriter(output),
          mBrief(settings.brief)
    {
        mSetup = SetupOf(settings);
        // Workers load what the console holds now, after any module command, in its order.
        mSetup.modules.clear();
        for (const Host::Module& module : host.Modules())
        {
            if (module.loaded)
            {
                mExpected.push_back(module);
                mSetup.modules.push_back(module.path);
            }
        }
        // Workers started before, for the modules of the command line, serve only while
        // the console holds just those.
        if (mSetup.modules != settings.modules)
        {
            prestarted.clear();
        }
        for (std::unique_ptr<WorkerProcess>& process : prestarted)
        {
            Slot slot;
            slot.process = std::move(process);
            mSlots.push_back(std::move(slot));
        }
    }

    // Returns the signal that stopped the run, or 0.
    int Execute(const Teluv::UTF16String& path);
    std::size_t FailedCount() const noexcept { return mTally.Failed().size(); }
    // After a signal: the selected cases that were not run to their end or interrupted.
    std::size_t NotRun() const noexcept { return mNotRun; }
    std::size_t Selected() const noexcept { return mCases.size(); }
    std::size_t Matched() const noexcept { return mMatched; }

private:
    void FindDuplicates();
    void Dispatch();
    std::vector<std::uint32_t> TakeFromTail();
    void Spawn();
    void Send(Slot& slot, std::vector<std::uint32_t> batch);
    void Handle(Slot& slot, Type type, const std::string& payload);
    void Receive(Slot& slot);
    void Break(Slot& slot);
    void CheckModules(Protocol::Reader& reader);
    void Ended(std::size_t slotIndex);
    void Complete(std::uint32_t position, std::unique_ptr<Attempt> attempt);
    std::unique_ptr<Attempt> Fault(Slot& slot, int status);
    std::unique_ptr<Attempt> BrokeProtocol(Slot& slot);
    void Keep(CapturedOutput& output, Protocol::Capture capture);
    static void MarkReported(Slot& slot, std::uint32_t position);
    void Requeue(Slot& slot, std::size_t from);
    void TerminateAt(std::uint32_t position);
    void CheckDeadlines();
    int PollTimeout() const;
    void Suspend(SignalScope& signals);
    void Emit();
    void Write(std::uint32_t position, Attempt& attempt);
    void WriteHeading();
    void WriteSummary();
    void ShowProgress();
    std::uint32_t PositionOf(std::uint32_t index) const;
    std::size_t Limit() const { return mTerminateAt ? *mTerminateAt + 1 : mCases.size(); }
    bool Finished() const { return mEmitted >= Limit(); }

    const Options::Supervision& mSupervision;
    const Selection& mSelection;
    kestova::UTF16OutputStream& mOutput;
    int mOutputDescriptor;
    int mErrorDescriptor;
    RunReport* mReport;
    Teluv::RunObserver* mScreen;
    const std::function<void(int)>& mStopListener;
    Host& mHost;
    Worker::Setup mSetup;
    Progress mProgress;
    TranscriptWriter mWriter;
    bool mBrief; // --brief: only the blocks of failed cases
    Tally mTally;

    Teluv::UTF16String mPath;
    std::vector<SelectedCase> mCases; // in the order of the transcript
    // By index, when that order is not the tree's (--order rand).
    std::unordered_map<std::uint32_t, std::uint32_t> mPositions;
    std::vector<std::unique_ptr<Attempt>> mResults; // by position, until written
    std::vector<std::uint8_t> mAttempts;            // attempts made, by position
    std::map<Teluv::UTF16String, std::u16string> mDuplicates; // logs so far
    std::size_t mMatched = 0; // cases the selection kept before the shard
    std::vector<std::vector<EarlierAttempt>> mEarlier; // retried cases' failed attempts
    std::deque<std::uint32_t> mQueue;
    std::deque<std::uint32_t> mRetries;
    std::vector<Slot> mSlots;
    std::optional<std::uint32_t> mTerminateAt;
    std::size_t mEmitted = 0;
    unsigned mEndsBetweenCases = 0;
    std::size_t mInterrupted = 0;
    std::size_t mNotRun = 0;
    std::vector<Host::Module> mExpected; // the modules the console holds, in its order
    // Where captured output waits for its turn in the transcript, so that the console's
    // memory does not grow with it; made when first needed.
    std::shared_ptr<const CapturedOutput::File> mSpool;
    std::uint64_t mSpoolEnd = 0;
    std::size_t mDone = 0; // cases with a final result, written or not
    bool mHeadingWritten = false;
};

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
    mResults.resize(mCases.size());
    mAttempts.assign(mCases.size(), 0);
    FindDuplicates();
    for (std::uint32_t position = 0; position < mCases.size(); ++position)
    {
        mQueue.push_back(position);
    }

    SignalScope signals;
    try
    {
        while (!Finished())
        {
            Dispatch();
            std::vector<pollfd> polled;
            polled.push_back({signals.Descriptor(), POLLIN, 0});
            for (const Slot& slot : mSlots)
            {
                polled.push_back({slot.wakeClosed ? -1 : slot.process->WakeDescriptor(), POLLIN, 0});
                polled.push_back({slot.process->ExitDescriptor(), POLLIN, 0});
            }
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
                    // Whatever the workers were running is cut short: it is recorded so,
                    // with the time it had run, not dropped.
                    for (Slot& slot : mSlots)
                    {
                        Receive(slot);
                        if (slot.state == Slot::State::Busy && slot.running && !slot.broken &&
                            slot.done < slot.batch.size() && slot.batch[slot.done] < Limit() &&
                            !mResults[slot.batch[slot.done]])
                        {
                            std::unique_ptr<Attempt> attempt = Fault(slot, 0);
                            attempt->result.outcome = Outcome::Interrupted;
                            attempt->result.signal = signal;
                            mResults[slot.batch[slot.done]] = std::move(attempt);
                            ++mInterrupted;
                        }
                    }
                    mSlots.clear(); // stops every worker and its group
                    WorkerProcess::ReapStopped();
                    // What finished is written in tree order, gaps left out.
                    for (; mEmitted < Limit(); ++mEmitted)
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
            }
            // Results first, then ends: a worker's last words come before its death.
            for (std::size_t k = 0; ready > 0 && k < mSlots.size(); ++k)
            {
                if (polled[1 + 2 * k].revents != 0)
                {
                    Receive(mSlots[k]);
                }
            }
            for (std::size_t k = mSlots.size(); ready > 0 && k-- > 0;)
            {
                if (polled[2 + 2 * k].revents != 0)
                {
                    Ended(k);
                }
            }
            // Written once per wake-up rather than per case: as prompt, fewer writes.
            mOutput.flush();
            CheckDeadlines();
            ShowProgress();
        }
    }
    catch (...)
    {
        mProgress.Erase();
        mSlots.clear();
        WorkerProcess::ReapStopped();
        throw;
    }
    mSlots.clear();
    WorkerProcess::ReapStopped();
    WriteSummary();
    return 0;
}

void SupervisedRun::Spawn()
{
    Slot slot;
    slot.process = std::make_unique<WorkerProcess>();
    std::string error;
    if (!slot.process->Spawn(mSetup, error))
    {
        throw std::runtime_error(error);
    }
    mSlots.push_back(std::move(slot));
}

void SupervisedRun::Send(Slot& slot, std::vector<std::uint32_t> batch)
{
    std::sort(batch.begin(), batch.end());
    Protocol::Writer message;
    message.Begin(Type::Run);
    const bool eachAtOnce = mSupervision.timeoutSeconds > 0 || mProgress.Enabled();
    message.U32(eachAtOnce ? Protocol::kReportEachCase : 0);
    message.Text16(std::u16string_view(mPath.data(), mPath.size()));
    message.U32(static_cast<std::uint32_t>(batch.size()));
    for (const std::uint32_t position : batch)
    {
        message.U32(mCases[position].index);
        ++mAttempts[position];
    }
    message.End();
    if (std::atomic<std::uint64_t>* claim = slot.process->ClaimWord())
    {
        Claim::Reset(*claim, static_cast<std::uint32_t>(batch.size()));
    }
    slot.batch = std::move(batch);
    slot.done = 0;
    slot.running = false;
    slot.fresh = false;
    slot.state = Slot::State::Busy;
    slot.since = Clock::now();
    slot.sinceTicks = TickClock::Now();
    // A worker that is gone shows as ended at the next poll, with its batch still open.
    slot.process->Send(message.Bytes());
}

std::vector<std::uint32_t> SupervisedRun::TakeFromTail()
{
    Slot* busiest = nullptr;
    for (Slot& slot : mSlots)
    {
        if (slot.state == Slot::State::Busy && !slot.retire && slot.process->ClaimWord() != nullptr &&
            slot.batch.size() > slot.done + 1 &&
            (busiest == nullptr || slot.batch.size() - slot.done > busiest->batch.size() - busiest->done))
        {
            busiest = &slot;
        }
    }
    if (busiest == nullptr)
    {
        return {};
    }
    const std::uint32_t kept = Claim::TakeBackTail(*busiest->process->ClaimWord());
    if (kept >= busiest->batch.size())
    {
        return {};
    }
    std::vector<std::uint32_t> stolen(busiest->batch.begin() + kept, busiest->batch.end());
    busiest->batch.resize(kept);
    for (const std::uint32_t position : stolen)
    {
        --mAttempts[position]; // counted again when sent
    }
    return stolen;
}

void SupervisedRun::Dispatch()
{
    for (std::size_t k = 0; k < mSlots.size();)
    {
        Slot& slot = mSlots[k];
        if (slot.state != Slot::State::Idle)
        {
            ++k;
            continue;
        }
        if (!mRetries.empty())
        {
            // A retry runs in a fresh process: a zygote's child always is one; a worker
            // that has run cases makes way for a new one.
            if (mSupervision.isolate || slot.fresh)
            {
                const std::uint32_t position = mRetries.front();
                mRetries.pop_front();
                Send(slot, {position});
                ++k;
                continue;
            }
            mSlots.erase(mSlots.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        if (mQueue.empty())
        {
            // Nothing queued: the idle worker takes the unclaimed tail of the busiest
            // worker's batch; with none to take it only holds memory.
            std::vector<std::uint32_t> stolen = TakeFromTail();
            if (stolen.empty())
            {
                mSlots.erase(mSlots.begin() + static_cast<std::ptrdiff_t>(k));
                continue;
            }
            Send(mSlots[k], std::move(stolen));
            ++k;
            continue;
        }
        // Guided batches: large while much is queued, down to one case near the end, so
        // that a few slow cases at the end do not leave the other workers idle.
        const std::size_t jobs = std::max(1u, mSupervision.jobs);
        // One worker has nobody to balance with: one batch, one walk of the tree.
        const std::size_t size =
            jobs == 1 ? mQueue.size() : std::max<std::size_t>(mQueue.size() / (2 * jobs), 1);
        std::vector<std::uint32_t> batch(mQueue.begin(),
                                         mQueue.begin() + static_cast<std::ptrdiff_t>(size));
        mQueue.erase(mQueue.begin(), mQueue.begin() + static_cast<std::ptrdiff_t>(size));
        Send(slot, std::move(batch));
        ++k;
    }
    // Workers for the work that waits, up to --jobs.
    std::size_t waiting = 0;
    for (const Slot& slot : mSlots)
    {
        waiting += slot.state == Slot::State::Loading ? 1 : 0;
    }
    const std::size_t work = mQueue.size() + mRetries.size();
    while (mSlots.size() < std::max(1u, mSupervision.jobs) && waiting < work)
    {
        Spawn();
        ++waiting;
    }
}

void SupervisedRun::Receive(Slot& slot)
{
    if (slot.broken)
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
            open = slot.process->Receive(slot.frames, more);
            while (slot.frames.Next(type, payload))
            {
                Handle(slot, type, payload);
            }
        }
    }
    catch (const Protocol::Broken&)
    {
        Break(slot);
        return;
    }
    // At its end the pipe is no longer polled; what the worker left is read at its end
    // (the worker keeps a copy of its side, so only its end or a case that closed every
    // descriptor ends it).
    slot.wakeClosed = !open;
}

// The case running (or, between cases, none) is failed for it; the rest of the batch goes
// to another worker.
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

void SupervisedRun::Break(Slot& slot)
{
    slot.broken = true;
    slot.process->SignalGroup(SIGKILL);
    slot.process->Signal(0, SIGKILL);
}

void SupervisedRun::Handle(Slot& slot, Type type, const std::string& payload)
{
    Protocol::Reader reader(type, payload);
    switch (type)
    {
    case Type::Ready:
        CheckModules(reader);
        slot.state = Slot::State::Idle;
        return;
    case Type::LoadFailed:
        throw std::runtime_error("a worker could not load what this console loaded: " +
                                 reader.Text());
    case Type::Started:
    {
        const std::uint32_t position = PositionOf(reader.U32());
        slot.runningPid = static_cast<pid_t>(reader.U32());
        while (slot.done < slot.batch.size() && slot.batch[slot.done] < position)
        {
            ++slot.done; // skipped by the worker: only after a case that ended its run
        }
        slot.running = true;
        slot.timedOut = false;
        // When the case started, as the worker saw it: the frame may be read much later.
        const Clock::time_point started{Clock::duration(reader.U64())};
        slot.since = std::min(started, Clock::now());
        slot.sinceTicks = reader.U64();
        return;
    }
    case Type::Finished:
    {
        const std::uint32_t position = PositionOf(reader.U32());
        auto attempt = std::make_unique<Attempt>();
        CaseResult& result = attempt->result;
        result.qualifiedName.assign(mCases[position].qualifiedName.begin(),
                                    mCases[position].qualifiedName.end());
        const std::uint8_t outcome = reader.U8();
        if (outcome > static_cast<std::uint8_t>(Outcome::Skipped))
        {
            throw Protocol::Broken("a worker sent an outcome of unknown kind");
        }
        result.outcome = static_cast<Outcome>(outcome);
        result.elapsed = std::chrono::nanoseconds(reader.U64());
        result.ticks = reader.U64();
        attempt->trace = reader.Text16();
        attempt->log = reader.Text16();
        attempt->message.start = reader.U32();
        attempt->message.size = reader.U32();
        attempt->reasonStart = reader.U32();
        if (attempt->message.start > attempt->log.size() ||
            attempt->message.size > attempt->log.size() - attempt->message.start ||
            (attempt->reasonStart != 0 &&
             (attempt->reasonStart < attempt->message.start ||
              attempt->reasonStart > attempt->message.start + attempt->message.size)))
        {
            throw Protocol::Broken("a worker sent a message outside its log");
        }
        Protocol::Capture out = reader.TakeCapture();
        Protocol::Capture err = reader.TakeCapture();
        result.leak = LeakOf(reader.U8());
        Keep(result.out, std::move(out));
        Keep(result.err, std::move(err));
        if (slot.timedOut)
        {
            // It ran past its time and was stopped, whatever it did in its last moment.
            result.outcome = Outcome::TimedOut;
            result.timeoutSeconds = mSupervision.timeoutSeconds;
        }
        if (mSupervision.isolate)
        {
            slot.partial = std::move(attempt);
            return;
        }
        slot.running = false;
        MarkReported(slot, position);
        slot.since = Clock::now();
        slot.sinceTicks = TickClock::Now();
        if (result.leak != Leak::None || slot.timedOut)
        {
            // Its stray process dies with it; the rest of its batch goes to another.
            slot.retire = true;
        }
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
        std::unique_ptr<Attempt> attempt = std::move(slot.partial);
        if (!attempt)
        {
            attempt = Fault(slot, status);
        }
        attempt->result.out.Append(out.kept, out.total);
        attempt->result.err.Append(err.kept, err.total);
        attempt->result.leak = Worse(attempt->result.leak, leaked);
        slot.running = false;
        slot.timedOut = false;
        MarkReported(slot, position);
        slot.since = Clock::now();
        slot.sinceTicks = TickClock::Now();
        if (attempt->result.leak != Leak::None)
        {
            slot.retire = true;
        }
        Complete(position, std::move(attempt));
        return;
    }
    case Type::BatchDone:
        // A worker skips cases only after one that ended the run, or when it stopped for a
        // leaked process (and is retired); any other case it did not find is not in its
        // tree, and handing it out again would never end.
        for (std::size_t k = slot.done; !slot.retire && k < slot.batch.size(); ++k)
        {
            if (!mTerminateAt || slot.batch[k] < *mTerminateAt)
            {
                throw std::runtime_error(
                    "a worker did not find " +
                    kestova::utility::UTF16ToUTF8(mCases[slot.batch[k]].qualifiedName) +
                    ", which this console selected");
            }
        }
        Requeue(slot, slot.done);
        slot.batch.clear();
        slot.done = 0;
        slot.state = Slot::State::Idle;
        return;
    case Type::Run:
        break;
    }
    throw Protocol::Broken("a message of unknown kind");
}

// Reports come in the order of the batch; a worker skips only cases after one that ended
// its run.
void SupervisedRun::MarkReported(Slot& slot, std::uint32_t position)
{
    const auto found = std::lower_bound(slot.batch.begin() + static_cast<std::ptrdiff_t>(slot.done),
                                        slot.batch.end(), position);
    slot.done = static_cast<std::size_t>(found - slot.batch.begin()) + 1;
}

// The result of a case that its worker could not report: it crashed, exited, or was
// killed for running too long.
// Output of more than a few lines goes to the run's spool file until it is written out.
void SupervisedRun::Keep(CapturedOutput& output, Protocol::Capture capture)
{
    constexpr std::size_t kKeptInMemory = 4096;
    if (capture.kept.size() > kKeptInMemory && !mSpool)
    {
        std::string error;
        const int descriptor = CaptureFile::Create(error, "teluv-run-output");
        if (descriptor >= 0)
        {
            mSpool = std::make_shared<const CapturedOutput::File>(descriptor);
        }
    }
    if (capture.kept.size() > kKeptInMemory && mSpool &&
        Protocol::WriteAll(mSpool->Descriptor(), capture.kept.data(), capture.kept.size()))
    {
        output.AssignFile(mSpool, mSpoolEnd, capture.kept.size(), capture.total);
        mSpoolEnd += capture.kept.size();
        return;
    }
    if (mSpool)
    {
        // A write that failed part way moved the end.
        const off_t end = ::lseek(mSpool->Descriptor(), 0, SEEK_END);
        mSpoolEnd = end < 0 ? mSpoolEnd : static_cast<std::uint64_t>(end);
    }
    output.Assign(std::move(capture.kept), capture.total);
}

// The case running when the worker sent what the protocol does not allow.
std::unique_ptr<Attempt> SupervisedRun::BrokeProtocol(Slot& slot)
{
    std::unique_ptr<Attempt> attempt = Fault(slot, 0);
    attempt->result.outcome = Outcome::Failed;
    attempt->log = u"Elapsed Time: " + Widen(std::to_string(attempt->result.ticks)) + u" clock ticks.\n";
    attempt->message.start = static_cast<std::uint32_t>(attempt->log.size());
    attempt->log += Widen(Worker::kBrokeProtocol);
    attempt->message.size = static_cast<std::uint32_t>(attempt->log.size() - attempt->message.start);
    attempt->log += u"\n";
    return attempt;
}

std::unique_ptr<Attempt> SupervisedRun::Fault(Slot& slot, int status)
{
    const std::uint32_t position = slot.batch[slot.done];
    auto attempt = std::make_unique<Attempt>();
    CaseResult& result = attempt->result;
    result.qualifiedName.assign(mCases[position].qualifiedName.begin(),
                                mCases[position].qualifiedName.end());
    if (slot.timedOut)
    {
        result.outcome = Outcome::TimedOut;
        result.timeoutSeconds = mSupervision.timeoutSeconds;
    }
    else
    {
        SetEnd(result, status);
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - slot.since);
    result.ticks = TickClock::Now() - slot.sinceTicks;
    return attempt;
}

void SupervisedRun::Requeue(Slot& slot, std::size_t from)
{
    for (std::size_t k = slot.batch.size(); k-- > from;)
    {
        const std::uint32_t position = slot.batch[k];
        --mAttempts[position]; // it never ran
        if (!mTerminateAt || position < *mTerminateAt)
        {
            mQueue.push_front(position);
        }
    }
}

void SupervisedRun::Ended(std::size_t slotIndex)
{
    Slot& slot = mSlots[slotIndex];
    // Everything it wrote to its spool before it ended, the Started of the case it was
    // running included.
    Receive(slot);
    const int status = slot.process->Reap();
    if (slot.state == Slot::State::Loading && slot.batch.empty() && !slot.retire)
    {
        throw std::runtime_error("a worker ended while loading the modules: " + DescribeEnd(status));
    }
    if (slot.state == Slot::State::Busy && slot.done < slot.batch.size() && !slot.running)
    {
        // It ended between cases: none is to blame, and none of those it did not report
        // ran to a result; another worker runs them. A worker that keeps ending so is no
        // case's fault either, and the run cannot go on.
        if (++mEndsBetweenCases > 2 * std::max(1u, mSupervision.jobs) + 2)
        {
            throw std::runtime_error("workers keep ending between cases: " + DescribeEnd(status));
        }
        Requeue(slot, slot.done);
        mSlots.erase(mSlots.begin() + static_cast<std::ptrdiff_t>(slotIndex));
        return;
    }
    if (slot.state == Slot::State::Busy && slot.done < slot.batch.size())
    {
        // Only the case it said it started is to blame.
        std::unique_ptr<Attempt> attempt =
            mSupervision.isolate && slot.partial ? std::move(slot.partial)
            : slot.broken                        ? BrokeProtocol(slot)
                                                 : Fault(slot, status);
        const Protocol::Capture out = CaptureFile::Take(slot.process->CaptureOut());
        const Protocol::Capture err = CaptureFile::Take(slot.process->CaptureErr());
        attempt->result.out.Append(out.kept, out.total);
        attempt->result.err.Append(err.kept, err.total);
        const std::uint32_t position = slot.batch[slot.done];
        Requeue(slot, slot.done + 1);
        mSlots.erase(mSlots.begin() + static_cast<std::ptrdiff_t>(slotIndex));
        Complete(position, std::move(attempt));
        return;
    }
    mSlots.erase(mSlots.begin() + static_cast<std::ptrdiff_t>(slotIndex));
}

void SupervisedRun::Complete(std::uint32_t position, std::unique_ptr<Attempt> attempt)
{
    if (mTerminateAt && position > *mTerminateAt)
    {
        return; // after a case that ended the run: as if it never ran
    }
    // The attempt stays where it is from here until its result has been reported.
    CaseResult& result = attempt->result;
    result.log = attempt->log;
    result.trace = attempt->trace;
    result.message = result.log.substr(attempt->message.start, attempt->message.size);
    if (attempt->reasonStart != 0)
    {
        result.reason = result.log.substr(
            attempt->reasonStart,
            attempt->message.start + attempt->message.size - attempt->reasonStart);
    }
    result.attempt = mAttempts[position];
    result.attemptsAllowed = mSupervision.retries + 1;
    if (Retriable(result.outcome) && result.attempt <= mSupervision.retries)
    {
        if (mEarlier.empty())
        {
            mEarlier.resize(mCases.size());
        }
        mEarlier[position].push_back({result.outcome, FailureMessage(result)});
        mRetries.push_back(position);
        return;
    }
    if (!mEarlier.empty())
    {
        result.earlierAttempts = std::move(mEarlier[position]);
    }
    if (EndsTheRun(result.outcome))
    {
        TerminateAt(position);
    }
    ++mDone;
    mResults[position] = std::move(attempt);
    Emit();
}

// Nothing after `position` counts any more: its queued cases are dropped and workers busy
// only with such cases are stopped.
void SupervisedRun::TerminateAt(std::uint32_t position)
{
    if (mTerminateAt && *mTerminateAt <= position)
    {
        return;
    }
    mTerminateAt = position;
    const auto after = [&](std::uint32_t other) { return other > position; };
    mQueue.erase(std::remove_if(mQueue.begin(), mQueue.end(), after), mQueue.end());
    mRetries.erase(std::remove_if(mRetries.begin(), mRetries.end(), after), mRetries.end());
    for (std::size_t k = position + 1; k < mResults.size(); ++k)
    {
        mResults[k].reset();
    }
    // Taken out of service by the loop, not here: a slot may be the one being handled.
    for (Slot& slot : mSlots)
    {
        if (slot.state == Slot::State::Busy && slot.done < slot.batch.size() &&
            slot.batch[slot.done] > position)
        {
            slot.retire = true;
        }
    }
}

// Ctrl-Z: the workers lead process groups of their own, which the terminal does not stop,
// so they are stopped with the console and continued with it. The time stopped counts
// toward no case's timeout.
void SupervisedRun::Suspend(SignalScope& signals)
{
    for (const Slot& slot : mSlots)
    {
        slot.process->SignalGroup(SIGSTOP);
    }
    mProgress.Erase();
    mOutput.flush();
    const auto stopped = Clock::now();
    signals.StopSelf();
    const auto paused = Clock::now() - stopped;
    for (Slot& slot : mSlots)
    {
        slot.since += paused;
        if (slot.timedOut)
        {
            slot.killAt += paused;
        }
        slot.process->SignalGroup(SIGCONT);
    }
}

void SupervisedRun::CheckDeadlines()
{
    const auto now = Clock::now();
    for (std::size_t k = 0; k < mSlots.size();)
    {
        Slot& slot = mSlots[k];
        if (slot.retire)
        {
            // Killed with its group; what it had not reported yet goes to another worker.
            if (slot.state == Slot::State::Busy)
            {
                Requeue(slot, slot.done);
            }
            mSlots.erase(mSlots.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        if (mSupervision.timeoutSeconds > 0 && slot.running)
        {
            if (!slot.timedOut &&
                now - slot.since >= std::chrono::duration<double>(mSupervision.timeoutSeconds))
            {
                // SIGTERM first, so a case can still flush what it has.
                slot.timedOut = true;
                slot.killAt = now + std::chrono::seconds(1);
                slot.process->Signal(mSupervision.isolate ? slot.runningPid : 0, SIGTERM);
            }
            else if (slot.timedOut && now >= slot.killAt)
            {
                slot.process->Signal(mSupervision.isolate ? slot.runningPid : 0, SIGKILL);
                slot.killAt = now + std::chrono::hours(1);
            }
        }
        ++k;
    }
}

int SupervisedRun::PollTimeout() const
{
    auto wait = std::chrono::milliseconds(mProgress.Enabled() ? 100 : 60000);
    const auto now = Clock::now();
    for (const Slot& slot : mSlots)
    {
        if (mSupervision.timeoutSeconds > 0 && slot.running)
        {
            const auto deadline =
                slot.timedOut ? slot.killAt
                              : slot.since + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(
                                                     mSupervision.timeoutSeconds));
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, Clock::duration{}));
            wait = std::min(wait, left);
        }
        if (slot.retire)
        {
            wait = std::chrono::milliseconds(0);
        }
    }
    return static_cast<int>(wait.count());
}

void SupervisedRun::Emit()
{
    while (mEmitted < Limit() && mResults[mEmitted])
    {
        Write(static_cast<std::uint32_t>(mEmitted), *mResults[mEmitted]);
        mResults[mEmitted].reset();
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
    if (mTerminateAt && *mTerminateAt == position)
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
        mScreen->RunFinished(run, failed, mTerminateAt.has_value());
    }
    if (mReport != nullptr)
    {
        mReport->RunFinished(run, failed, mTerminateAt.has_value());
    }
}

void SupervisedRun::ShowProgress()
{
    if (!mProgress.Enabled())
    {
        return;
    }
    const Slot* longest = nullptr;
    for (const Slot& slot : mSlots)
    {
        if (slot.running && (longest == nullptr || slot.since < longest->since))
        {
            longest = &slot;
        }
    }
    std::string name;
    if (longest != nullptr && longest->done < longest->batch.size())
    {
        name = kestova::utility::UTF16ToUTF8(mCases[longest->batch[longest->done]].qualifiedName);
    }
    mProgress.Show(mDone, mCases.size(), mTally.Failed().size(), name,
                   longest != nullptr ? Clock::now() - longest->since : Clock::duration{});
}

Worker::Setup SetupOf(const Supervisor::Settings& settings)
{
    Worker::Setup setup;
    setup.supervisor = static_cast<long>(::getpid());
    setup.isolate = settings.supervision.isolate;
    setup.library = settings.library;
    setup.modules = settings.modules;
    return setup;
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

// Each worker holds kDescriptorsPerWorker descriptors of this process open; more jobs than
// the limit allows would fail the run part way. The soft limit is raised as far as the
// hard one lets it, and the jobs are fewer if that is not enough.
void Supervisor::FitJobsToDescriptors()
{
    constexpr rlim_t kDescriptorsPerWorker = 8;
    constexpr rlim_t kForTheConsole = 64;
    unsigned& jobs = mSettings.supervision.jobs;
    const rlim_t wanted = kForTheConsole + kDescriptorsPerWorker * std::max(1u, jobs);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
    {
        return;
    }
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
    {
        limit = raised;
    }
    if (limit.rlim_cur >= wanted)
    {
        return;
    }
    const rlim_t fit = limit.rlim_cur > kForTheConsole + kDescriptorsPerWorker
                           ? (limit.rlim_cur - kForTheConsole) / kDescriptorsPerWorker
                           : 1;
    mConsole.ReportError("warning: --jobs " + std::to_string(jobs) + " needs " +
                         std::to_string(wanted) + " open files, the limit is " +
                         std::to_string(limit.rlim_cur) + "; running " + std::to_string(fit) +
                         " jobs");
    jobs = static_cast<unsigned>(fit);
}

Supervisor::~Supervisor()
{
    mPrestarted.clear();
    WorkerProcess::ReapStopped();
}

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
