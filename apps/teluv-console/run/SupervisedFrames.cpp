// What a worker's news and its end mean for the run: the frames it sent, read into
// results and told to the scheduler, and the case its end blames.
#include "run/SupervisedRun.h"

#include "run/Capture.h"

#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <stdexcept>

namespace TeluvConsole
{

using Clock = std::chrono::steady_clock;
using Outcome = CaseOutcome;
using Protocol::Type;

// Maps the case index a worker reports to its position in mCases. Execute fills mPositions only
// when the selection is out of index order; with the map empty, mCases is sorted by index and a
// binary search finds it. An index outside the selection is a protocol error, which Receive turns
// into a broken worker.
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

// Reads what the worker has sent so far and handles each complete frame. Broken costs only this
// worker: its member is marked and later calls return at once. Other exceptions, such as a module
// mismatch, pass through to Execute and end the whole run.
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
            // One read may complete several frames, or none, so the buffer is drained before the
            // next read.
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

// Compares the worker's modules with mExpected by count, then path and identity in the same order,
// because case indexes mean the same thing on both sides only if the modules match. The path is
// checked first, so the advice to reload is given only for the same file with another identity.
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

// Describes the case a worker is running, for building an attempt that the worker did not report
// itself. The ticks are those of the last Started frame, so this must come before Release erases
// the worker's entry.
CaseInHand SupervisedRun::InHandOf(WorkerId worker, std::uint32_t position,
                                   Clock::time_point since, bool timedOut)
{
    return {mCases[position].qualifiedName, timedOut, since, mInHand[worker].sinceTicks};
}

// Acts on one frame. A case normally brings Started, then Finished; with isolation, Finished is
// only kept and ChildEnded completes the case. Fields must be read in the order the worker wrote
// them, since the reader moves through the payload.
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
        // Capped at the present, so the scheduler never sees a case that starts in the future.
        mScheduler.Started(worker, position, std::min(started, Clock::now()));
        return;
    }
    case Type::Finished:
    {
        const std::uint32_t position = PositionOf(reader.U32());
        std::unique_ptr<Attempt> attempt =
            ReadFinished(reader, mCases[position].qualifiedName, mSpool);
        // The scheduler's view wins over the reported outcome, so a case that passed just after it
        // was stopped for time still counts as timed out. This comes before the isolation branch
        // so that a kept attempt carries it too.
        if (mScheduler.TimedOut(worker))
        {
            // It ran past its time and was stopped, whatever it did in its last moment.
            attempt->result.outcome = Outcome::TimedOut;
            attempt->result.timeoutSeconds = mSupervision.timeoutSeconds;
        }
        if (mSupervision.isolate)
        {
            // The child has still to exit: its captured output, exit status and any further leak
            // come with ChildEnded. If the worker dies first, Ended uses this attempt.
            mInHand[worker].partial = std::move(attempt);
            return;
        }
        // The leak is read before the attempt is moved into Complete.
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
        // Moving it out leaves the entry empty, so the worker's next case cannot pick up this
        // result.
        std::unique_ptr<Attempt> attempt = std::move(mInHand[worker].partial);
        // No Finished came, so the child ended in the middle of its case and the attempt is built
        // from its exit status instead.
        if (!attempt)
        {
            const Scheduler::Running running = mScheduler.Current(worker);
            attempt = Fault(InHandOf(worker, running.position, running.since, running.timedOut),
                            mSupervision.timeoutSeconds, status);
        }
        attempt->result.out.Append(out.kept, out.total);
        attempt->result.err.Append(err.kept, err.total);
        // A leak may show in the case's own report or only at the child's end; the worse of the
        // two is kept.
        attempt->result.leak = Worse(attempt->result.leak, leaked);
        mScheduler.Reported(worker, position, attempt->result.leak != Leak::None);
        Complete(position, std::move(attempt));
        return;
    }
    case Type::BatchDone:
        // The worker is done but a case of its batch was never reported. This ends the run, since
        // otherwise the case would silently be missing from the results.
        if (const std::optional<Scheduler::Position> missing = mScheduler.BatchDone(worker))
        {
            throw std::runtime_error(
                "a worker did not find " +
                kestova::utility::UTF16ToUTF8(mCases[*missing].qualifiedName) +
                ", which this console selected");
        }
        return;
    // Run goes from the console to a worker; coming back it is as wrong as an unknown type, and
    // both reach the throw below.
    case Type::Run:
        break;
    }
    throw Protocol::Broken("a message of unknown kind");
}

// Settles what a worker's end means, in a fixed order: read its last frames, reap it, then ask the
// scheduler whom to blame. Asking before the frames are read could blame a case whose result was
// already in the pipe.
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
    // A result kept from an isolated case is preferred to a made-up one. Otherwise a worker that
    // broke the protocol is reported as such, and for any other the exit status tells the fault.
    std::unique_ptr<Attempt> attempt =
        mSupervision.isolate && partial ? std::move(partial)
        : member.broken                 ? BrokeProtocol(inHand, mSupervision.timeoutSeconds)
                                        : Fault(inHand, mSupervision.timeoutSeconds, status);
    // The captures belong to the worker's process, so they are taken before Release. That call
    // also erases the entry `partial` refers to, which is not used afterwards.
    const Protocol::Capture out = CaptureFile::Take(member.process->CaptureOut());
    const Protocol::Capture err = CaptureFile::Take(member.process->CaptureErr());
    attempt->result.out.Append(out.kept, out.total);
    attempt->result.err.Append(err.kept, err.total);
    Release(worker);
    Complete(death.position, std::move(attempt));
}

// Takes a finished attempt to its verdict: dropped, kept as an earlier attempt for a retry, or
// handed to the transcript as the final result. Every case that ends in the poll loop comes
// through here, reported or blamed.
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
    // The first try counts as well: 2 retries allow 3 attempts.
    result.attemptsAllowed = mSupervision.retries + 1;
    if (settlement.verdict == Scheduler::Settlement::Verdict::Retry)
    {
        // Sized only at the first retry, so a run without one pays nothing; an empty vector below
        // therefore means no case was retried.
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
    // Cases after this one may have finished earlier on other workers; their held results are
    // removed so that the run ends at this position.
    if (settlement.endsRun)
    {
        mTranscript.DropAfter(position);
    }
    mTranscript.Hold(position, std::move(attempt));
    mTranscript.WriteDue(mScheduler);
}

} // namespace TeluvConsole
