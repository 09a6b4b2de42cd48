#include "run/Scheduler.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace TeluvConsole
{
namespace
{

// A batch costs its worker a walk of the tree and the supervisor a round trip, some
// 0.1 ms to 0.5 ms: cases that cost next to nothing go out in batches that take at least this
// long, or the run is all round trips.
constexpr std::chrono::milliseconds kShortestBatch{1};

// A failure that does not end the run may be tried again.
bool Retriable(CaseOutcome outcome)
{
    return IsFailure(outcome) && !EndsTheRun(outcome) && outcome != CaseOutcome::Interrupted;
}

} // namespace

std::vector<std::chrono::microseconds>
Scheduler::Expected(const std::vector<std::optional<std::chrono::microseconds>>& recorded)
{
    std::vector<std::chrono::microseconds> known;
    for (const std::optional<std::chrono::microseconds>& duration : recorded)
    {
        if (duration)
        {
            known.push_back(*duration);
        }
    }
    if (known.empty())
    {
        return {};
    }
    const auto middle = known.begin() + static_cast<std::ptrdiff_t>(known.size() / 2);
    std::nth_element(known.begin(), middle, known.end());
    std::vector<std::chrono::microseconds> expected;
    expected.reserve(recorded.size());
    for (const std::optional<std::chrono::microseconds>& duration : recorded)
    {
        expected.push_back(duration.value_or(*middle));
    }
    return expected;
}

void Scheduler::Begin(std::size_t count, std::vector<std::chrono::microseconds> expected)
{
    mCount = count;
    mAttempts.assign(count, 0);
    std::vector<Position> order(count);
    std::iota(order.begin(), order.end(), Position{0});
    if (expected.size() == count && count > 0)
    {
        mExpected = std::move(expected);
        std::stable_sort(order.begin(), order.end(), [&](Position left, Position right)
                         { return mExpected[left] > mExpected[right]; });
        for (const std::chrono::microseconds time : mExpected)
        {
            mQueuedExpected += time;
        }
    }
    mQueue.assign(order.begin(), order.end());
}

void Scheduler::Adopt(Workers::Spawned worker)
{
    Worker& state = mWorkerStates.emplace_back();
    state.id = worker.id;
    state.canTakeBack = worker.canTakeBack;
}

Scheduler::Worker& Scheduler::Find(WorkerId id)
{
    return const_cast<Worker&>(static_cast<const Scheduler&>(*this).Find(id));
}

const Scheduler::Worker& Scheduler::Find(WorkerId id) const
{
    const auto found = std::find_if(mWorkerStates.begin(), mWorkerStates.end(),
                                    [id](const Worker& worker) { return worker.id == id; });
    if (found == mWorkerStates.end())
    {
        throw std::logic_error("news from a worker the scheduler does not hold");
    }
    return *found;
}

void Scheduler::Forget(WorkerId id)
{
    mWorkerStates.erase(std::find_if(mWorkerStates.begin(), mWorkerStates.end(),
                                     [id](const Worker& worker) { return worker.id == id; }));
}

void Scheduler::Hand(Worker& worker, std::vector<Position> batch)
{
    std::sort(batch.begin(), batch.end());
    for (const Position position : batch)
    {
        ++mAttempts[position];
    }
    worker.batch = std::move(batch);
    worker.done = 0;
    worker.running = false;
    worker.lastStart.reset();
    worker.fresh = false;
    worker.state = Worker::State::Busy;
    // A worker that is gone shows as ended soon, with its batch still open.
    mWorkers.Hand(worker.id, worker.batch);
}

std::vector<Scheduler::Position> Scheduler::TakeFromTail()
{
    Worker* busiest = nullptr;
    for (Worker& worker : mWorkerStates)
    {
        if (worker.state == Worker::State::Busy && !worker.retire && worker.canTakeBack &&
            worker.batch.size() > worker.done + 1 &&
            (busiest == nullptr ||
             worker.batch.size() - worker.done > busiest->batch.size() - busiest->done))
        {
            busiest = &worker;
        }
    }
    // Half of what is left must be worth a batch of its own.
    if (busiest == nullptr || (busiest->batch.size() - busiest->done) < 2 * FewestWorthHanding())
    {
        return {};
    }
    const std::uint32_t kept = mWorkers.TakeBack(busiest->id, false);
    if (kept >= busiest->batch.size())
    {
        return {};
    }
    std::vector<Position> taken(busiest->batch.begin() + kept, busiest->batch.end());
    busiest->batch.resize(kept);
    for (const Position position : taken)
    {
        --mAttempts[position]; // counted again when handed out
    }
    return taken;
}

// Guided batches: large while much is queued, down to one case near the end, so that a few
// slow cases at the end do not leave the other workers idle. With expected durations the
// share is one of the time queued, and the longest cases come first.
std::vector<Scheduler::Position> Scheduler::NextBatch()
{
    const std::size_t jobs = std::max(1u, mSettings.jobs);
    if (jobs == 1)
    {
        return TakeQueued(mQueue.size()); // nobody to balance with: one batch, one walk of the tree
    }
    // Never less than what is worth a batch: the rest of a run of such cases is not worth
    // sharing out.
    const std::size_t fewest = std::min(FewestWorthHanding(), mQueue.size());
    const std::size_t most = std::max<std::size_t>(mQueue.size() / (2 * jobs), fewest);
    if (mExpected.empty())
    {
        return TakeQueued(most);
    }
    const auto share = mQueuedExpected / static_cast<std::chrono::microseconds::rep>(2 * jobs);
    std::size_t size = 1;
    std::chrono::microseconds taken = mExpected[mQueue[0]];
    while (size < most && taken + mExpected[mQueue[size]] <= share)
    {
        taken += mExpected[mQueue[size]];
        ++size;
    }
    return TakeQueued(std::max(size, fewest));
}

// By what cases have cost so far; one while nothing is known.
std::size_t Scheduler::FewestWorthHanding() const
{
    if (mObservedCases == 0)
    {
        return 1;
    }
    const Clock::duration each = std::max<Clock::duration>(
        mObserved / static_cast<Clock::rep>(mObservedCases), Clock::duration(1));
    const Clock::duration shortest = kShortestBatch;
    return static_cast<std::size_t>((shortest + each - Clock::duration(1)) / each);
}

std::vector<Scheduler::Position> Scheduler::TakeQueued(std::size_t size)
{
    std::vector<Position> batch(mQueue.begin(), mQueue.begin() + static_cast<std::ptrdiff_t>(size));
    mQueue.erase(mQueue.begin(), mQueue.begin() + static_cast<std::ptrdiff_t>(size));
    for (const Position position : batch)
    {
        mQueuedExpected -= Expected(position);
    }
    return batch;
}

void Scheduler::Dispatch()
{
    for (std::size_t k = 0; k < mWorkerStates.size();)
    {
        Worker& worker = mWorkerStates[k];
        if (worker.state != Worker::State::Idle)
        {
            ++k;
            continue;
        }
        if (!mRetries.empty())
        {
            // A retry runs in a fresh process: a zygote's child always is one; a worker that
            // has run cases makes way for a new one.
            if (mSettings.isolate || worker.fresh)
            {
                const Position position = mRetries.front();
                mRetries.pop_front();
                Hand(worker, {position});
                ++k;
                continue;
            }
            const WorkerId id = worker.id;
            mWorkerStates.erase(mWorkerStates.begin() + static_cast<std::ptrdiff_t>(k));
            mWorkers.Release(id);
            continue;
        }
        if (mQueue.empty())
        {
            // The idle worker takes the unclaimed tail of the busiest worker's batch; with
            // none to take it only holds memory.
            std::vector<Position> taken = mStopping ? std::vector<Position>() : TakeFromTail();
            if (taken.empty())
            {
                const WorkerId id = worker.id;
                mWorkerStates.erase(mWorkerStates.begin() + static_cast<std::ptrdiff_t>(k));
                mWorkers.Release(id);
                continue;
            }
            Hand(mWorkerStates[k], std::move(taken));
            ++k;
            continue;
        }
        Hand(worker, NextBatch());
        ++k;
    }
    // Workers for the work that waits, up to --jobs.
    std::size_t waiting = 0;
    for (const Worker& worker : mWorkerStates)
    {
        waiting += worker.state == Worker::State::Loading ? 1 : 0;
    }
    const std::size_t work = mQueue.size() + mRetries.size();
    while (mWorkerStates.size() < std::max(1u, mSettings.jobs) && waiting < work)
    {
        Adopt(mWorkers.Spawn());
        ++waiting;
    }
}

void Scheduler::Ready(WorkerId id)
{
    Find(id).state = Worker::State::Idle;
}

void Scheduler::Started(WorkerId id, Position position, Time at)
{
    Worker& worker = Find(id);
    while (worker.done < worker.batch.size() && worker.batch[worker.done] < position)
    {
        ++worker.done; // skipped by the worker: only after a case that ended its run
    }
    if (worker.lastStart && at > *worker.lastStart)
    {
        mObserved += at - *worker.lastStart;
        ++mObservedCases;
    }
    worker.lastStart = at;
    worker.running = true;
    worker.timedOut = false;
    worker.since = at;
}

bool Scheduler::TimedOut(WorkerId id) const
{
    return Find(id).timedOut;
}

// Reports come in the order of the batch; a worker skips only cases after one that ended
// its run.
void Scheduler::Reported(WorkerId id, Position position, bool leaked)
{
    Worker& worker = Find(id);
    const auto found = std::lower_bound(
        worker.batch.begin() + static_cast<std::ptrdiff_t>(worker.done), worker.batch.end(), position);
    worker.done = static_cast<std::size_t>(found - worker.batch.begin()) + 1;
    worker.running = false;
    // A case's own process (--isolate) was stopped alone; a worker that ran a case past its
    // time, or that holds what a case left, is let go with it, and its batch's rest goes on
    // elsewhere.
    const bool overTime = worker.timedOut && !mSettings.isolate;
    if (mSettings.isolate)
    {
        worker.timedOut = false;
    }
    if (leaked || overTime)
    {
        worker.retire = true;
    }
}

std::optional<Scheduler::Position> Scheduler::BatchDone(WorkerId id)
{
    Worker& worker = Find(id);
    // What the worker gave back after a failure goes back to the queue, or is given up on.
    const std::size_t end = worker.canTakeBack ? mWorkers.BatchEnd(id) : worker.batch.size();
    if (end < worker.batch.size())
    {
        Requeue(worker, std::max(end, worker.done));
        worker.batch.resize(std::max(end, worker.done));
    }
    // A worker skips cases only after one that ended the run, or when it stopped for a
    // leaked process (and is retired).
    for (std::size_t k = worker.done; !worker.retire && k < worker.batch.size(); ++k)
    {
        if (!mTerminateAt || worker.batch[k] < *mTerminateAt)
        {
            return worker.batch[k];
        }
    }
    Requeue(worker, worker.done);
    worker.batch.clear();
    worker.done = 0;
    worker.state = Worker::State::Idle;
    return std::nullopt;
}

Scheduler::Death Scheduler::Died(WorkerId id)
{
    Worker& worker = Find(id);
    Death death;
    if (worker.state == Worker::State::Loading && worker.batch.empty() && !worker.retire)
    {
        death.kind = Death::Kind::WhileLoading;
    }
    else if (worker.state == Worker::State::Busy && worker.done < worker.batch.size() &&
             !worker.running)
    {
        // It ended between cases: none is to blame, and none of those it did not report ran
        // to a result. A worker that keeps ending so is no case's fault either.
        death.kind = ++mEndsBetweenCases > 2 * std::max(1u, mSettings.jobs) + 2
                         ? Death::Kind::TooOften
                         : Death::Kind::BetweenCases;
        Requeue(worker, worker.done);
    }
    else if (worker.state == Worker::State::Busy && worker.done < worker.batch.size())
    {
        // Only the case it said it started is to blame.
        death.kind = Death::Kind::Blamed;
        death.position = worker.batch[worker.done];
        death.since = worker.since;
        death.timedOut = worker.timedOut;
        Requeue(worker, worker.done + 1);
    }
    Forget(id);
    return death;
}

Scheduler::Settlement Scheduler::Settle(Position position, CaseOutcome outcome)
{
    Settlement settlement;
    if (mTerminateAt && position > *mTerminateAt)
    {
        settlement.verdict = Settlement::Verdict::Dropped;
        return settlement;
    }
    settlement.attempt = mAttempts[position];
    if (Retriable(outcome) && settlement.attempt <= mSettings.retries)
    {
        // A case begun is finished, retries included, also once no new case is handed out.
        settlement.verdict = Settlement::Verdict::Retry;
        mRetries.push_back(position);
        return settlement;
    }
    if (EndsTheRun(outcome))
    {
        settlement.endsRun = !mTerminateAt || position < *mTerminateAt;
        TerminateAt(position);
    }
    ++mSettled;
    if (IsFailure(outcome) && ++mFailures == mSettings.maxFailures)
    {
        StopHandingOut();
    }
    return settlement;
}

void Scheduler::Requeue(Worker& worker, std::size_t from)
{
    for (std::size_t k = worker.batch.size(); k-- > from;)
    {
        const Position position = worker.batch[k];
        --mAttempts[position]; // it never ran
        if (mTerminateAt && position >= *mTerminateAt)
        {
            continue;
        }
        if (mStopping)
        {
            Abandon(position);
            continue;
        }
        mQueue.push_front(position);
        mQueuedExpected += Expected(position);
    }
}

void Scheduler::Abandon(Position position)
{
    if (mAbandoned.empty())
    {
        mAbandoned.resize(mCount);
    }
    mAbandoned[position] = true;
}

// Nothing after `position` counts any more: its queued cases are dropped and workers busy
// only with such cases are let go.
void Scheduler::TerminateAt(Position position)
{
    if (mTerminateAt && *mTerminateAt <= position)
    {
        return;
    }
    mTerminateAt = position;
    const auto after = [&](Position other) { return other > position; };
    for (const Position other : mQueue)
    {
        mQueuedExpected -= after(other) ? Expected(other) : std::chrono::microseconds(0);
    }
    mQueue.erase(std::remove_if(mQueue.begin(), mQueue.end(), after), mQueue.end());
    mRetries.erase(std::remove_if(mRetries.begin(), mRetries.end(), after), mRetries.end());
    // Let go at the next deadline check, not here: the worker may be the one being heard.
    for (Worker& worker : mWorkerStates)
    {
        if (worker.state == Worker::State::Busy && worker.done < worker.batch.size() &&
            worker.batch[worker.done] > position)
        {
            worker.retire = true;
        }
    }
}

// Workers finish the case in hand; what they have not claimed yet, and what waits, is not
// run.
void Scheduler::StopHandingOut()
{
    mStopping = true;
    for (const Position position : mQueue)
    {
        Abandon(position);
    }
    mQueue.clear();
    mQueuedExpected = std::chrono::microseconds(0);
    for (Worker& worker : mWorkerStates)
    {
        if (worker.state != Worker::State::Busy || !worker.canTakeBack)
        {
            continue;
        }
        const std::size_t kept = mWorkers.TakeBack(worker.id, true);
        if (kept < worker.batch.size())
        {
            Requeue(worker, kept); // given up on: the run is stopping
            worker.batch.resize(kept);
        }
    }
}

void Scheduler::CheckDeadlines(Time now)
{
    const auto limit = std::chrono::duration<double>(mSettings.timeoutSeconds);
    for (std::size_t k = 0; k < mWorkerStates.size();)
    {
        Worker& worker = mWorkerStates[k];
        if (worker.retire)
        {
            // Ended with its group; what it had not reported yet goes to another worker.
            if (worker.state == Worker::State::Busy)
            {
                Requeue(worker, worker.done);
            }
            const WorkerId id = worker.id;
            mWorkerStates.erase(mWorkerStates.begin() + static_cast<std::ptrdiff_t>(k));
            mWorkers.Release(id);
            continue;
        }
        if (mSettings.timeoutSeconds > 0 && worker.running)
        {
            if (!worker.timedOut && now - worker.since >= limit)
            {
                // SIGTERM first, so a case can still flush what it has.
                worker.timedOut = true;
                worker.killAt = now + std::chrono::seconds(1);
                mWorkers.EndCase(worker.id, false);
            }
            else if (worker.timedOut && now >= worker.killAt)
            {
                mWorkers.EndCase(worker.id, true);
                worker.killAt = now + std::chrono::hours(1);
            }
        }
        ++k;
    }
}

std::optional<Scheduler::Clock::duration> Scheduler::NextDeadline(Time now) const
{
    std::optional<Clock::duration> next;
    const auto earliest = [&](Clock::duration left)
    { next = next ? std::min(*next, left) : left; };
    for (const Worker& worker : mWorkerStates)
    {
        if (mSettings.timeoutSeconds > 0 && worker.running)
        {
            const Time deadline =
                worker.timedOut ? worker.killAt
                                : worker.since + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(
                                                         mSettings.timeoutSeconds));
            earliest(std::max(deadline - now, Clock::duration{}));
        }
        if (worker.retire)
        {
            earliest(Clock::duration{});
        }
    }
    return next;
}

void Scheduler::Paused(Clock::duration paused)
{
    for (Worker& worker : mWorkerStates)
    {
        worker.since += paused;
        if (worker.timedOut)
        {
            worker.killAt += paused;
        }
    }
}

std::vector<Scheduler::Running> Scheduler::RunningCases() const
{
    std::vector<Running> running;
    for (const Worker& worker : mWorkerStates)
    {
        if (worker.state == Worker::State::Busy && worker.running &&
            worker.done < worker.batch.size() && worker.batch[worker.done] < Limit())
        {
            running.push_back({worker.id, worker.batch[worker.done], worker.since, worker.timedOut});
        }
    }
    return running;
}

Scheduler::Running Scheduler::Current(WorkerId id) const
{
    const Worker& worker = Find(id);
    if (worker.done >= worker.batch.size())
    {
        throw std::logic_error("a worker with no case in hand");
    }
    return {worker.id, worker.batch[worker.done], worker.since, worker.timedOut};
}

std::optional<Scheduler::Oldest> Scheduler::Longest() const
{
    const Worker* longest = nullptr;
    for (const Worker& worker : mWorkerStates)
    {
        if (worker.running && (longest == nullptr || worker.since < longest->since))
        {
            longest = &worker;
        }
    }
    if (longest == nullptr)
    {
        return std::nullopt;
    }
    Oldest oldest{std::nullopt, longest->since};
    if (longest->done < longest->batch.size())
    {
        oldest.position = longest->batch[longest->done];
    }
    return oldest;
}

} // namespace TeluvConsole
