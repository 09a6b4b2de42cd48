#pragma once

// Which worker runs which case, and what a worker's news or end means for the cases: the
// decisions of a supervised run, apart from the processes, descriptors and clock that carry
// them out, so that they can be driven event by event. Cases are known by their position
// in tree order; every time comes in with the event it belongs to.
#include "report/CaseResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace TeluvConsole
{

class Scheduler
{
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;
    using WorkerId = std::uint32_t;
    using Position = std::uint32_t;

    struct Settings
    {
        unsigned jobs = 1;
        unsigned retries = 0;
        bool isolate = false; // each case in a child of its worker: a retry needs no new worker
        double timeoutSeconds = 0; // 0: none
        // Once this many cases have failed for good, no further case is handed out; 0: no
        // limit. With a limit a worker gives back the rest of its batch after a failed
        // case, and the rest is handed out again while the limit is not reached.
        std::size_t maxFailures = 0;
    };

    // What the scheduler has the workers do; a supervisor carries it out on processes, a
    // test on a script.
    class Workers
    {
    public:
        struct Spawned
        {
            WorkerId id;
            bool canTakeBack; // its batch's tail can be taken back (it shares its claim word)
        };
        // Starts a worker, which says Ready once it has loaded.
        virtual Spawned Spawn() = 0;
        // Gives an idle worker `batch`, positions ascending.
        virtual void Hand(WorkerId worker, const std::vector<Position>& batch) = 0;
        // Takes back the second half (rounded up) of what the worker has not claimed of its
        // batch, or all of it; returns the new end of the batch, which is the old one when
        // nothing was left unclaimed.
        virtual std::uint32_t TakeBack(WorkerId worker, bool all) = 0;
        // The end of its batch as the worker sees it: less than the batch's size when the
        // worker gave the rest back itself (after a failure, with a failure limit).
        virtual std::uint32_t BatchEnd(WorkerId worker) = 0;
        // Asks the case the worker runs to end (SIGTERM), or ends it (SIGKILL).
        virtual void EndCase(WorkerId worker, bool kill) = 0;
        // Ends the worker with what it started; the scheduler has forgotten it.
        virtual void Release(WorkerId worker) = 0;

    protected:
        ~Workers() = default;
    };

    Scheduler(Settings settings, Workers& workers) : mSettings(settings), mWorkers(workers) {}

    // Durations to hand out by: each case's recorded one, the upper median of those known
    // for a case without one (as a shard by time weighs it); empty when none is known.
    static std::vector<std::chrono::microseconds>
    Expected(const std::vector<std::optional<std::chrono::microseconds>>& recorded);

    // The run's `count` cases, queued; `expected` (durations by position, or empty for tree
    // order) has the longest handed out first.
    void Begin(std::size_t count, std::vector<std::chrono::microseconds> expected = {});
    // A worker started before the run.
    void Adopt(Workers::Spawned worker);

    // Hands out what is waiting to idle workers, takes back tails for idle workers when
    // nothing waits, lets go of workers not needed, and starts workers for what waits.
    void Dispatch();

    // News from a worker.
    void Ready(WorkerId worker);
    // It starts the case at `position` of its batch, since `at`.
    void Started(WorkerId worker, Position position, Time at);
    bool TimedOut(WorkerId worker) const; // the running case was told to end for its time
    // It reported the case at `position`; `leaked`: it left a process or the output held.
    void Reported(WorkerId worker, Position position, bool leaked);
    // It went through its batch; a case it left out without a reason comes back (the worker
    // did not find it, and handing it out again would never end).
    std::optional<Position> BatchDone(WorkerId worker);

    struct Death
    {
        enum class Kind
        {
            Nothing,      // idle, or retired: nobody to blame
            WhileLoading, // before it could run anything: the run cannot go on
            BetweenCases, // none started: its unreported cases run again elsewhere
            TooOften,     // between cases once too often: the run cannot go on
            Blamed,       // the case it had started is to blame; settle it
        } kind = Kind::Nothing;
        Position position = 0;
        Time since{};
        bool timedOut = false;
    };
    // The worker ended (what it wrote before is handled); it is forgotten.
    Death Died(WorkerId worker);

    struct Settlement
    {
        enum class Verdict
        {
            Dropped, // after a case that ended the run: as if it never ran
            Retry,   // it failed and is tried again
            Final,
        } verdict = Verdict::Final;
        unsigned attempt = 0;
        bool endsRun = false; // nothing after it counts any more
    };
    // An attempt at `position` came to `outcome`.
    Settlement Settle(Position position, CaseOutcome outcome);

    // Time-driven: retired workers go, a case past its time is told to end, then ended.
    void CheckDeadlines(Time now);
    // How long until CheckDeadlines has something to do; none: nothing is due.
    std::optional<Clock::duration> NextDeadline(Time now) const;
    // The run was stopped (Ctrl-Z) for `paused`: that time counts toward no case.
    void Paused(Clock::duration paused);

    struct Running
    {
        WorkerId worker;
        Position position;
        Time since;
        bool timedOut;
    };
    // The cases running now that still count.
    std::vector<Running> RunningCases() const;
    // The case the worker has in hand: the one running, or the next of its batch.
    Running Current(WorkerId worker) const;
    // The case that has run longest; none when nothing runs, no position when the case its
    // worker started is not in its batch.
    struct Oldest
    {
        std::optional<Position> position;
        Time since;
    };
    std::optional<Oldest> Longest() const;

    // Positions at or past this count for nothing (a case ended the run).
    std::size_t Limit() const noexcept { return mTerminateAt ? *mTerminateAt + 1 : mCount; }
    bool Terminated() const noexcept { return mTerminateAt.has_value(); }
    // Never handed out because too many cases failed: it will have no result.
    bool Abandoned(Position position) const
    {
        return !mAbandoned.empty() && mAbandoned[position];
    }
    std::size_t Settled() const noexcept { return mSettled; }
    std::size_t WorkerCount() const noexcept { return mWorkerStates.size(); }

private:
    struct Worker
    {
        WorkerId id = 0;
        bool canTakeBack = false;
        enum class State
        {
            Loading,
            Idle,
            Busy
        } state = State::Loading;
        bool fresh = true;            // has run no case yet
        std::vector<Position> batch;  // ascending
        std::size_t done = 0;         // how many of the batch are reported
        bool running = false;         // a Started came for batch[done]
        Time since{};                 // start of the running case
        bool timedOut = false;
        Time killAt{};
        bool retire = false; // let go once its current case is reported
        std::optional<Time> lastStart; // of its previous case in this batch
    };

    Worker& Find(WorkerId id);
    const Worker& Find(WorkerId id) const;
    void Forget(WorkerId id);
    void Hand(Worker& worker, std::vector<Position> batch);
    std::vector<Position> TakeFromTail();
    std::vector<Position> NextBatch();
    std::vector<Position> TakeQueued(std::size_t size);
    std::size_t FewestWorthHanding() const;
    void Requeue(Worker& worker, std::size_t from);
    void Abandon(Position position);
    void TerminateAt(Position position);
    void StopHandingOut();
    std::chrono::microseconds Expected(Position position) const
    {
        return mExpected.empty() ? std::chrono::microseconds(0) : mExpected[position];
    }

    Settings mSettings;
    Workers& mWorkers;
    std::size_t mCount = 0;
    std::vector<Worker> mWorkerStates; // in the order they were started
    std::deque<Position> mQueue;
    std::deque<Position> mRetries;
    std::vector<std::uint8_t> mAttempts; // attempts made, by position
    std::vector<std::chrono::microseconds> mExpected;
    std::chrono::microseconds mQueuedExpected{0}; // of the cases in mQueue
    std::vector<bool> mAbandoned;                 // made when the first case is abandoned
    std::optional<Position> mTerminateAt;
    // What a case has cost so far, start to start on one worker, its handling included.
    Clock::duration mObserved{};
    std::size_t mObservedCases = 0;
    std::size_t mSettled = 0;
    std::size_t mFailures = 0;
    bool mStopping = false; // too many failures: nothing new is handed out
    unsigned mEndsBetweenCases = 0;
};

} // namespace TeluvConsole
