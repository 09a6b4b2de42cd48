// The supervisor's scheduling decisions, driven event by event through a fake worker set:
// no process, descriptor or clock of its own. The fake shares a claim word with the
// scheduler exactly as a worker process does, so batches are claimed and taken back as they
// would be.
#include "run/Claim.h"
#include "run/Scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace TeluvConsole
{
namespace
{

using Position = Scheduler::Position;
using WorkerId = Scheduler::WorkerId;
using Verdict = Scheduler::Settlement::Verdict;
using Kind = Scheduler::Death::Kind;
using namespace std::chrono_literals;

// Plays the worker processes for the scheduler, which reaches them only through the Workers
// interface. A WorkerId is an index into mMembers, and a member is never removed, so an id stays
// valid after its worker died or was released. Calls that would reach a process are recorded here
// for the tests to look at; nothing runs or dies until a test says so.
class FakeWorkers final : public Scheduler::Workers
{
public:
    // Held through unique_ptr in mMembers: the atomic makes a Member immovable, and a reference
    // from At must outlast later spawns.
    struct Member
    {
        // Holds how far the batch is claimed and where it ends. Reset by Hand, advanced by
        // ClaimNext and cut short by TakeBack and GiveBack, so both sides agree on who has a case.
        std::atomic<std::uint64_t> claim{0};
        // The batch as it stands now: TakeBack shortens it. What was first handed out stays in
        // `handed`.
        std::vector<Position> batch;
        std::uint32_t next = 0; // the next of its batch to claim
        std::vector<bool> ends; // EndCase calls: kill or not
        bool released = false;
        bool busy = false; // handed a batch it has not said it is done with
    };

    // Told to the scheduler with each spawned worker, so a change reaches only workers spawned
    // after it.
    bool canTakeBack = true;
    // Every handing to any worker, in order. TakeBack does not touch it.
    std::vector<std::pair<WorkerId, std::vector<Position>>> handed;

    Spawned Spawn() override
    {
        // The size before the push, so the first worker is 0 and ids follow the order of spawning.
        const WorkerId id = static_cast<WorkerId>(mMembers.size());
        mMembers.push_back(std::make_unique<Member>());
        return {id, canTakeBack};
    }
    void Hand(WorkerId worker, const std::vector<Position>& batch) override
    {
        Member& member = At(worker);
        member.batch = batch;
        member.next = 0;
        member.busy = true;
        // The claim word has to start over together with `next`: ClaimNext offers `next` to
        // Claim::Take, and a word left from the batch before would not fit the new one.
        Claim::Reset(member.claim, static_cast<std::uint32_t>(batch.size()));
        handed.emplace_back(worker, batch);
    }
    std::uint32_t TakeBack(WorkerId worker, bool all) override
    {
        Member& member = At(worker);
        // Both calls give the batch's new end. With 10 cases and 1 claimed, taking the tail takes
        // 5 of the 9 unclaimed and gives 5; the worker keeps 0 to 4.
        const std::uint32_t end =
            all ? Claim::TakeBackAll(member.claim) : Claim::TakeBackTail(member.claim);
        // The minimum keeps resize from ever growing the batch, which would add cases at position
        // 0 that nobody handed out.
        member.batch.resize(std::min<std::size_t>(end, member.batch.size()));
        return end;
    }
    // Read from the claim word and not from `batch`, because GiveBack moves the end in the word
    // alone.
    std::uint32_t BatchEnd(WorkerId worker) override { return Claim::EndOf(At(worker).claim); }
    // Only noted: false asks the case to end, true kills. The worker goes on until the test calls
    // Die.
    void EndCase(WorkerId worker, bool kill) override { At(worker).ends.push_back(kill); }
    // As a worker with a failure limit does after a failed case.
    void GiveBack(WorkerId worker) { Claim::TakeBackAll(At(worker).claim); }
    void Release(WorkerId worker) override { At(worker).released = true; }

    // An id that was never spawned throws std::out_of_range instead of reading past the end.
    Member& At(WorkerId worker) { return *mMembers.at(worker); }
    // Dead and released workers count too, so a higher number means that a new one was spawned.
    std::size_t Count() const { return mMembers.size(); }
    // The next case the worker claims, as a worker claims it before running it; none when
    // its batch is at its end or was taken back.
    std::optional<Position> ClaimNext(WorkerId worker)
    {
        Member& member = At(worker);
        // The bounds check comes first, so Take is asked only about a case in the batch. Take can
        // still refuse, when the scheduler took the case back in the meantime.
        if (member.next >= member.batch.size() || !Claim::Take(member.claim, member.next))
        {
            return std::nullopt;
        }
        // `next` moves only after a successful claim; a refused one leaves it where it was.
        return member.batch[member.next++];
    }

private:
    std::vector<std::unique_ptr<Member>> mMembers;
};

// A scheduler with its fake workers, and what it settled, by position.
struct Script
{
    explicit Script(Scheduler::Settings settings, std::size_t cases,
                 std::vector<std::chrono::microseconds> expected = {})
        : scheduler(settings, workers)
    {
        // An empty `expected` means that no durations are known, and the cases then go out in tree
        // order.
        scheduler.Begin(cases, std::move(expected));
    }

    void Ready(WorkerId worker) { scheduler.Ready(worker); }
    // The worker claims its next case and starts it; that case.
    Position Start(WorkerId worker, Scheduler::Time at = {})
    {
        // With nothing to claim the expectation fails, but the script goes on with position 0 so
        // that it need not throw; what follows in that test then means little.
        const std::optional<Position> claimed = workers.ClaimNext(worker);
        EXPECT_TRUE(claimed) << "worker " << worker << " had nothing left to claim";
        scheduler.Started(worker, claimed.value_or(0), at);
        ++runs[claimed.value_or(0)];
        return claimed.value_or(0);
    }
    Scheduler::Settlement Finish(WorkerId worker, Position position, CaseOutcome outcome,
                                 bool leaked = false)
    {
        // The report comes before the settlement: the first tells the scheduler that the worker is
        // through with the case, the second what the outcome means for it.
        scheduler.Reported(worker, position, leaked);
        return Settle(position, outcome);
    }
    Scheduler::Settlement Settle(Position position, CaseOutcome outcome)
    {
        const Scheduler::Settlement settlement = scheduler.Settle(position, outcome);
        // A retried or dropped attempt leaves no entry, so `final` holds just what the scheduler
        // decided for good.
        if (settlement.verdict == Verdict::Final)
        {
            final[position] = {outcome, settlement.attempt};
        }
        return settlement;
    }
    Scheduler::Death Die(WorkerId worker)
    {
        const Scheduler::Death death = scheduler.Died(worker);
        // A dead worker reports nothing, so the blamed case is settled here, without Reported. A
        // death of any other kind has no case to settle.
        if (death.kind == Kind::Blamed)
        {
            Settle(death.position, death.timedOut ? CaseOutcome::TimedOut : CaseOutcome::Crashed);
        }
        return death;
    }
    // The worker runs what it can claim, each case passing, and says its batch is done.
    void RunThrough(WorkerId worker)
    {
        // Claims one by one and not from a copy of the batch, so a tail taken back before the call
        // is not run.
        while (const std::optional<Position> claimed = workers.ClaimNext(worker))
        {
            scheduler.Started(worker, *claimed, {});
            ++runs[*claimed];
            Finish(worker, *claimed, CaseOutcome::Passed);
        }
        EXPECT_FALSE(scheduler.BatchDone(worker));
        // The scheduler does not clear the fake's flag. The model test reads it to tell a worker
        // with a batch from an idle one.
        workers.At(worker).busy = false;
    }
    // The batch handed to `worker` last.
    std::vector<Position> BatchOf(WorkerId worker) const
    {
        // From the newest handing back, since a worker may be handed many batches. The result is
        // the batch as handed out, whatever was taken back later, and empty for a worker that got
        // none; front() needs one that did.
        for (auto handing = workers.handed.rbegin(); handing != workers.handed.rend(); ++handing)
        {
            if (handing->first == worker)
            {
                return handing->second;
            }
        }
        return {};
    }

    // Declared before `scheduler`, which is constructed with it: members are built in this order
    // and destroyed in reverse, so the workers outlive their user.
    FakeWorkers workers;
    Scheduler scheduler;
    // Counts each start, also one that ends in a crash or is retried. A case run twice in one
    // attempt shows as a count above its attempt number.
    std::map<Position, unsigned> runs; // Started, by position
    struct Final
    {
        CaseOutcome outcome;
        unsigned attempt;
        // Lets EXPECT_EQ compare whole maps, which also catches an entry too many or too few.
        bool operator==(const Final& other) const
        {
            return outcome == other.outcome && attempt == other.attempt;
        }
    };
    // Filled by Settle on a Final verdict only.
    std::map<Position, Final> final;
};

// Leaves maxFailures at its default; the tests of the failure limit set it on the result.
Scheduler::Settings Jobs(unsigned jobs, unsigned retries = 0, double timeout = 0)
{
    Scheduler::Settings settings;
    settings.jobs = jobs;
    settings.retries = retries;
    settings.timeoutSeconds = timeout;
    return settings;
}

TEST(Scheduler, ACrashAfterTwoPassesBlamesOnlyTheCrashingCaseAndTheRestRunOnceInANewWorker)
{
    Script run(Jobs(1), 4);
    // Handing out takes two rounds: this Dispatch spawns the worker, and the one after Ready gives
    // it a batch. The other tests follow the same order.
    run.scheduler.Dispatch();
    ASSERT_EQ(run.workers.Count(), 1u);
    run.Ready(0);
    run.scheduler.Dispatch();
    EXPECT_EQ(run.BatchOf(0), (std::vector<Position>{0, 1, 2, 3}));
    run.Finish(0, run.Start(0), CaseOutcome::Passed);
    run.Finish(0, run.Start(0), CaseOutcome::Passed);
    // Started but never reported, which is what makes the death below its own. Cases 0 and 1 were
    // reported, and 3 was not claimed.
    EXPECT_EQ(run.Start(0), 2u);
    const Scheduler::Death death = run.Die(0);
    EXPECT_EQ(death.kind, Kind::Blamed);
    EXPECT_EQ(death.position, 2u);

    run.scheduler.Dispatch(); // a new worker for the case that did not start
    ASSERT_EQ(run.workers.Count(), 2u);
    run.Ready(1);
    run.scheduler.Dispatch();
    EXPECT_EQ(run.BatchOf(1), (std::vector<Position>{3}));
    run.Finish(1, run.Start(1), CaseOutcome::Passed);
    // Case 3 was in the dead worker's batch but never started, so its run in the second worker is
    // still attempt 1.
    EXPECT_EQ(run.final, (std::map<Position, Script::Final>{{0, {CaseOutcome::Passed, 1}},
                                                         {1, {CaseOutcome::Passed, 1}},
                                                         {2, {CaseOutcome::Crashed, 1}},
                                                         {3, {CaseOutcome::Passed, 1}}}));
    EXPECT_EQ(run.scheduler.Settled(), 4u);
}

TEST(Scheduler, AWorkerThatDiesBeforeAnyStartBlamesNobodyAndItsBatchRunsOnceElsewhere)
{
    Script run(Jobs(1), 3);
    run.scheduler.Dispatch();
    run.Ready(0);
    run.scheduler.Dispatch();
    // The batch was handed over, but no case had started, so there is none to blame and nothing is
    // settled.
    EXPECT_EQ(run.Die(0).kind, Kind::BetweenCases);
    EXPECT_TRUE(run.final.empty());
    run.scheduler.Dispatch();
    run.Ready(1);
    run.scheduler.Dispatch();
    EXPECT_EQ(run.BatchOf(1), (std::vector<Position>{0, 1, 2}));
    for (int k = 0; k < 3; ++k)
    {
        const Position position = run.Start(1);
        run.Finish(1, position, CaseOutcome::Passed);
    }
    for (Position position = 0; position < 3; ++position)
    {
        EXPECT_EQ(run.final[position].attempt, 1u) << "a batch that never started is no attempt";
    }
}

TEST(Scheduler, AWorkerThatDiesWhileLoadingOrKeepsDyingBetweenCasesEndsTheRun)
{
    {
        Script run(Jobs(2), 2);
        run.scheduler.Dispatch();
        // No Ready came before the death, which is all that sets this apart from a death between
        // cases.
        EXPECT_EQ(run.Die(0).kind, Kind::WhileLoading);
    }
    Script run(Jobs(1), 1);
    std::vector<Kind> kinds;
    // Each round loses its worker before a start, so the one case goes back and the next round
    // spawns the worker with the next id. With one job 2 * 1 + 2 = 4 deaths are borne, and the
    // fifth is TooOften.
    for (WorkerId worker = 0; worker < 5; ++worker)
    {
        run.scheduler.Dispatch();
        run.Ready(worker);
        run.scheduler.Dispatch();
        kinds.push_back(run.Die(worker).kind);
    }
    // 2 * jobs + 2 such ends are borne; the next is one too many.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::BetweenCases, Kind::BetweenCases,
                                        Kind::BetweenCases, Kind::BetweenCases, Kind::TooOften}));
}

TEST(Scheduler, AFailedCaseIsRetriedInAFreshWorkerAndAFlakyOneEndsPassedOnItsSecondAttempt)
{
    Script run(Jobs(1, 1), 2);
    run.scheduler.Dispatch();
    run.Ready(0);
    run.scheduler.Dispatch();
    // One retry is left, so the failure is not final. The same worker still runs the rest of its
    // batch, case 1, before it goes.
    EXPECT_EQ(run.Finish(0, run.Start(0), CaseOutcome::Failed).verdict, Verdict::Retry);
    run.Finish(0, run.Start(0), CaseOutcome::Passed);
    EXPECT_FALSE(run.scheduler.BatchDone(0));
    run.scheduler.Dispatch(); // the worker has run cases: it makes way for a fresh one
    EXPECT_TRUE(run.workers.At(0).released);
    ASSERT_EQ(run.workers.Count(), 2u);
    run.Ready(1);
    run.scheduler.Dispatch();
    EXPECT_EQ(run.BatchOf(1), (std::vector<Position>{0}));
    const Scheduler::Settlement second = run.Finish(1, run.Start(1), CaseOutcome::Passed);
    EXPECT_EQ(second.verdict, Verdict::Final);
    // Attempts count from 1: the failure was the first, this pass the second.
    EXPECT_EQ(second.attempt, 2u);
    EXPECT_EQ(run.final, (std::map<Position, Script::Final>{{0, {CaseOutcome::Passed, 2}},
                                                         {1, {CaseOutcome::Passed, 1}}}));
}

TEST(Scheduler, OutcomesThatAreNotRetried)
{
    struct Row
    {
        const char* name;
        CaseOutcome outcome;
        Verdict verdict;
        bool endsRun;
    };
    const Row rows[] = {
        {"a failed check", CaseOutcome::Failed, Verdict::Retry, false},
        {"a crash", CaseOutcome::Crashed, Verdict::Retry, false},
        {"a timeout", CaseOutcome::TimedOut, Verdict::Retry, false},
        {"a pass", CaseOutcome::Passed, Verdict::Final, false},
        {"a skip", CaseOutcome::Skipped, Verdict::Final, false},
        {"an interruption", CaseOutcome::Interrupted, Verdict::Final, false},
        {"a test error", CaseOutcome::Error, Verdict::Final, true},
        {"an unknown exception", CaseOutcome::Unknown, Verdict::Final, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Two retries are allowed and only one attempt is made, so a Final verdict comes from the
        // outcome itself and not from retries running out.
        Script run(Jobs(1, 2), 1);
        run.scheduler.Dispatch();
        run.Ready(0);
        run.scheduler.Dispatch();
        // Crashes and timeouts are given as plain outcomes here, without a death, since only the
        // verdict on the outcome is looked at.
        const Scheduler::Settlement settlement = run.Finish(0, run.Start(0), row.outcome);
        EXPECT_EQ(settlement.verdict, row.verdict);
        EXPECT_EQ(settlement.endsRun, row.endsRun);
    }
}

TEST(Scheduler, ACasePastItsTimeIsAskedToEndThenKilledAndBlamedAsTimedOut)
{
    Script run(Jobs(1, 0, 2.0), 2);
    run.scheduler.Dispatch();
    run.Ready(0);
    run.scheduler.Dispatch();
    // Not the clock's zero, so a deadline not counted from the case's start would show.
    const Scheduler::Time start{10s};
    run.Start(0, start);
    // The limit is 2 s and 500 ms are gone, which leaves 1500 ms.
    EXPECT_EQ(run.scheduler.NextDeadline(start + 500ms), Scheduler::Clock::duration(1500ms));
    // One millisecond short of the limit: nothing may be sent yet.
    run.scheduler.CheckDeadlines(start + 1999ms);
    EXPECT_TRUE(run.workers.At(0).ends.empty());
    run.scheduler.CheckDeadlines(start + 2s);
    // At the limit exactly, the case is asked to end and not yet killed.
    EXPECT_EQ(run.workers.At(0).ends, std::vector<bool>{false});
    EXPECT_TRUE(run.scheduler.TimedOut(0));
    // After the request the case has 1 s more, and the kill below comes when that has passed.
    EXPECT_EQ(run.scheduler.NextDeadline(start + 2s), Scheduler::Clock::duration(1s));
    run.scheduler.CheckDeadlines(start + 3s);
    EXPECT_EQ(run.workers.At(0).ends, (std::vector<bool>{false, true}));
    const Scheduler::Death death = run.Die(0);
    EXPECT_EQ(death.kind, Kind::Blamed);
    // The death follows the scheduler's own kill, so it counts as a timeout and not as a crash.
    EXPECT_TRUE(death.timedOut);
    EXPECT_EQ(run.final.at(0).outcome, CaseOutcome::TimedOut);
    run.scheduler.Dispatch();
    EXPECT_EQ(run.workers.Count(), 2u) << "the case after it runs in a new worker";
}

TEST(Scheduler, ATimeSpentStoppedCountsTowardNoCase)
{
    Script run(Jobs(1, 0, 2.0), 1);
    run.scheduler.Dispatch();
    run.Ready(0);
    run.scheduler.Dispatch();
    const Scheduler::Time start{10s};
    run.Start(0, start);
    // The case started at 10 s with a limit of 2 s. The 5 s pause moves its end from 12 s to 17 s,
    // so at 16 s only 1 s counts and at 17 s the full 2 s.
    run.scheduler.Paused(5s);
    run.scheduler.CheckDeadlines(start + 6s);
    EXPECT_TRUE(run.workers.At(0).ends.empty());
    run.scheduler.CheckDeadlines(start + 7s);
    EXPECT_EQ(run.workers.At(0).ends, std::vector<bool>{false});
}

TEST(Scheduler, AWorkerThatReportsACaseAfterItsTimeIsLetGoAndTheRestOfItsBatchRequeued)
{
    Script run(Jobs(1, 0, 1.0), 3);
    run.scheduler.Dispatch();
    run.Ready(0);
    run.scheduler.Dispatch();
    const Position first = run.Start(0, Scheduler::Time{});
    run.scheduler.CheckDeadlines(Scheduler::Time{} + 1s);
    // The worker answers after it was asked to end but before a kill, so the case is settled by a
    // report and the worker is still alive.
    run.Finish(0, first, CaseOutcome::TimedOut);
    // Zero means due now: the worker is not kept for its remaining cases, and the next
    // CheckDeadlines lets it go.
    EXPECT_EQ(run.scheduler.NextDeadline(Scheduler::Time{} + 1s), Scheduler::Clock::duration(0));
    run.scheduler.CheckDeadlines(Scheduler::Time{} + 1s);
    EXPECT_TRUE(run.workers.At(0).released);
    run.scheduler.Dispatch();
    run.Ready(1);
    run.scheduler.Dispatch();
    // Cases 1 and 2 were never started and go out again together, in their old order.
    EXPECT_EQ(run.BatchOf(1), (std::vector<Position>{1, 2}));
}

TEST(Scheduler, AnIdleWorkerTakesBackTheUnclaimedHalfOfTheBusiestBatch)
{
    Script run(Jobs(2), 40);
    run.scheduler.Dispatch();
    run.Ready(0);
    run.Ready(1);
    run.scheduler.Dispatch(); // 40 / (2 * 2) for the first, 30 / 4 for the second
    EXPECT_EQ(run.BatchOf(0).size(), 10u);
    EXPECT_EQ(run.BatchOf(1).size(), 7u);
    // Case 0 is claimed and stays unfinished, which leaves 1 to 9 of worker 0's batch open to be
    // taken.
    const Position slow = run.Start(0);
    // Worker 1 works through the queue while worker 0 runs its first case, until the queue
    // is empty and it takes from worker 0.
    for (int k = 0; k < 40 && run.BatchOf(1).front() >= 10; ++k)
    {
        // Positions 0 to 9 went to worker 0, so a batch for worker 1 that begins below 10 can only
        // come from there and ends the loop. The bound of 40 stops it if that never happens.
        run.RunThrough(1);
        run.scheduler.Dispatch();
    }
    ASSERT_FALSE(run.workers.At(1).released);
    const std::vector<Position> taken = run.BatchOf(1);
    EXPECT_EQ(taken, (std::vector<Position>{5, 6, 7, 8, 9})) << "half of the 9 unclaimed, rounded up";
    // TakeBack shortened the batch to what worker 0 may still claim, so the two batches do not
    // overlap.
    EXPECT_EQ(run.workers.At(0).batch, (std::vector<Position>{0, 1, 2, 3, 4}));
    run.Finish(0, slow, CaseOutcome::Passed);
    run.RunThrough(0);
    run.RunThrough(1);
    EXPECT_EQ(run.scheduler.Settled(), 40u);
    for (Position position = 0; position < 40; ++position)
    {
        EXPECT_EQ(run.final.at(position).attempt, 1u) << position;
        // The taken cases ran once, in worker 1 only, and moving them was not counted as an
        // attempt.
        EXPECT_EQ(run.runs[position], 1u) << position;
    }
    run.scheduler.Dispatch();
    EXPECT_TRUE(run.workers.At(0).released && run.workers.At(1).released)
        << "with nothing left to take, idle workers are let go";
}

// Cases that cost next to nothing are not worth a round trip each: once their cost is
// seen, batches hold at least a millisecond of them, and a tail too short to halve is left
// to its worker. Cases that cost more shrink toward the end, and are taken from a tail, as
// before.
TEST(Scheduler, CheapCasesGoOutInBatchesWorthTheirRoundTrip)
{
    struct Row
    {
        std::chrono::microseconds each;
        // At 10 us a case, 1 ms is 100 cases: after 100 and 75 are out, the 225 left go as 100,
        // 100 and 25. At 5 ms a quarter of the queue is more than enough: 225 / 4 gives 56, then
        // 169 / 4 gives 42, 127 / 4 gives 31, and so on.
        std::vector<std::size_t> first; // worker 0's first batches, while worker 1 holds its one
        bool tailTaken;
    };
    for (const Row& row : {Row{10us, {100, 100, 100, 25}, false},
                           Row{5ms, {100, 56, 42, 31, 24, 18, 13}, true}})
    {
        SCOPED_TRACE(row.each.count());
        Script run(Jobs(2), 400);
        run.scheduler.Dispatch();
        run.Ready(0);
        run.Ready(1);
        run.scheduler.Dispatch();
        ASSERT_EQ(run.BatchOf(1).size(), 75u);
        std::vector<std::size_t> sizes;
        Scheduler::Time at{};
        // Worker 1 holds its 75 cases and never starts one, so worker 0 empties the queue alone.
        // The limit of 100 batches ends the loop if it is never released.
        while (!run.workers.At(0).released && sizes.size() < 100)
        {
            sizes.push_back(run.BatchOf(0).size());
            while (run.workers.At(0).next < run.workers.At(0).batch.size())
            {
                // Started is the only call here that carries a time, so the spacing of the starts
                // is what shows the scheduler the cost of a case.
                at += row.each;
                run.Finish(0, run.Start(0, at), CaseOutcome::Passed);
            }
            EXPECT_FALSE(run.scheduler.BatchDone(0));
            run.scheduler.Dispatch();
        }
        ASSERT_TRUE(run.workers.At(0).released);
        // Compares only as many batches as the row lists; the later ones are not fixed here. The
        // minimum keeps a list that came out too short as it is, so that it fails.
        sizes.resize(std::min(sizes.size(), row.first.size()));
        EXPECT_EQ(sizes, row.first);
        // Worker 1's batch shrinks only through TakeBack. Its 75 cases at 10 us are 750 us of
        // work, under a millisecond, and stay with it; at 5 ms each they are worth sharing.
        EXPECT_EQ(run.workers.At(1).batch.size() < 75u, row.tailTaken);
        run.RunThrough(1);
        EXPECT_EQ(run.scheduler.Settled(), 400u);
    }
}

TEST(Scheduler, ACaseThatEndsTheRunDropsWhatComesAfterItInTreeOrder)
{
    Script run(Jobs(2), 8);
    run.scheduler.Dispatch();
    run.Ready(0);
    run.Ready(1);
    run.scheduler.Dispatch();
    const Position early = run.Start(0);
    const Position late = run.Start(1);
    ASSERT_LT(early, late);
    const Scheduler::Settlement ended = run.Finish(0, early, CaseOutcome::Error);
    EXPECT_TRUE(ended.endsRun);
    // The limit is the first position that no longer belongs to the run, so the ending case itself
    // is still in.
    EXPECT_EQ(run.scheduler.Limit(), early + 1u);
    // The late case had started and even passed, but it lies past the limit: its result is dropped
    // and `final` gets no entry.
    EXPECT_EQ(run.Finish(1, late, CaseOutcome::Passed).verdict, Verdict::Dropped);
    // No case is past its time here; this call also lets go of workers whose cases no longer
    // matter.
    run.scheduler.CheckDeadlines({});
    EXPECT_TRUE(run.workers.At(1).released) << "busy only with cases after the end";
}

// Stop early: once maxFailures cases have failed for good, nothing new is handed out; the
// cases in hand finish. A worker gives back the rest of its batch after a failed case, so
// one worker stops where the in-process run would.
TEST(Scheduler, AfterMaxFailuresNothingNewIsHandedOutAndTheCasesInHandFinish)
{
    Scheduler::Settings settings = Jobs(2);
    settings.maxFailures = 2;
    Script run(settings, 20);
    run.scheduler.Dispatch();
    run.Ready(0);
    run.Ready(1);
    run.scheduler.Dispatch();
    ASSERT_EQ(run.BatchOf(0), (std::vector<Position>{0, 1, 2, 3, 4}));
    ASSERT_EQ(run.BatchOf(1), (std::vector<Position>{5, 6, 7}));
    // The first failure: worker 0 gives back 1 to 4, which go out again.
    run.Finish(0, run.Start(0), CaseOutcome::Failed);
    // Changes the claim word alone and tells the scheduler nothing. That 1 to 4 are free again
    // shows after BatchDone and the next Dispatch.
    run.workers.GiveBack(0);
    EXPECT_EQ(run.workers.ClaimNext(0), std::nullopt);
    EXPECT_FALSE(run.scheduler.BatchDone(0));
    run.scheduler.Dispatch();
    EXPECT_EQ(run.BatchOf(0).front(), 1u) << "what was given back goes out first";
    // Claimed before the second failure, so case 5 is in hand when the limit is reached, while 6
    // and 7 are not.
    const Position inHand = run.Start(1);
    // A crash counts toward maxFailures just as a failed check does.
    run.Finish(0, run.Start(0), CaseOutcome::Crashed); // the second failure
    run.workers.GiveBack(0);
    EXPECT_EQ(run.workers.ClaimNext(1), std::nullopt) << "the other worker's tail was taken back";
    // Final and not Dropped: unlike an outcome that ends the run, the failure limit keeps the
    // results of cases already started.
    EXPECT_EQ(run.Finish(1, inHand, CaseOutcome::Passed).verdict, Verdict::Final);
    EXPECT_FALSE(run.scheduler.BatchDone(0));
    EXPECT_FALSE(run.scheduler.BatchDone(1));
    // Taken before the last Dispatch, to show that it hands out nothing although the queue is not
    // empty.
    const std::size_t handed = run.workers.handed.size();
    run.scheduler.Dispatch();
    EXPECT_EQ(run.workers.handed.size(), handed);
    EXPECT_EQ(run.workers.Count(), 2u);
    EXPECT_TRUE(run.workers.At(0).released && run.workers.At(1).released);
    EXPECT_EQ(run.scheduler.Settled(), 3u);
    for (Position position = 0; position < 20; ++position)
    {
        // Only 0, 1 and 5 were settled, which are the 3 above. The others, given back, taken back
        // or never handed out, are abandoned.
        EXPECT_EQ(run.scheduler.Abandoned(position), position > 1 && position != 5) << position;
    }
}

TEST(Scheduler, AfterMaxFailuresARetryWaitingForAWorkerStillRuns)
{
    Scheduler::Settings settings = Jobs(2, 1);
    settings.maxFailures = 1;
    Script run(settings, 4);
    run.scheduler.Dispatch();
    run.Ready(0);
    run.Ready(1);
    run.scheduler.Dispatch();
    for (WorkerId worker : {WorkerId{0}, WorkerId{1}})
    {
        // Both first attempts fail with maxFailures at 1, yet neither counts toward it, because a
        // failure that will be retried is not for good.
        EXPECT_EQ(run.Finish(worker, run.Start(worker), CaseOutcome::Failed).verdict, Verdict::Retry);
        EXPECT_FALSE(run.scheduler.BatchDone(worker));
    }
    run.scheduler.Dispatch(); // retries want fresh workers
    ASSERT_EQ(run.workers.Count(), 4u);
    // Worker 3 is held back on purpose: case 0 must fail for good while the retry of case 1 still
    // waits for a worker.
    run.Ready(2);
    run.scheduler.Dispatch();
    EXPECT_EQ(run.BatchOf(2), std::vector<Position>{0});
    run.Finish(2, run.Start(2), CaseOutcome::Failed); // the limit: 1 case failed for good
    EXPECT_FALSE(run.scheduler.BatchDone(2));
    run.Ready(3);
    run.scheduler.Dispatch();
    EXPECT_EQ(run.BatchOf(3), std::vector<Position>{1}) << "a case begun gets its retries";
    run.Finish(3, run.Start(3), CaseOutcome::Passed);
    EXPECT_EQ(run.final, (std::map<Position, Script::Final>{{0, {CaseOutcome::Failed, 2}},
                                                            {1, {CaseOutcome::Passed, 2}}}));
    // Cases 2 and 3 never started, so the limit stops them; case 1 had started and was allowed to
    // finish its attempts.
    EXPECT_TRUE(run.scheduler.Abandoned(2) && run.scheduler.Abandoned(3));
    EXPECT_FALSE(run.scheduler.Abandoned(1));
}

TEST(Scheduler, WithExpectedDurationsTheLongestCasesAreHandedOutFirstEachAlone)
{
    // Ten cases of 1 s last in the tree behind 90 of 5 ms.
    std::vector<std::chrono::microseconds> expected(100, 5ms);
    for (std::size_t k = 90; k < 100; ++k)
    {
        expected[k] = 1s;
    }
    Script run(Jobs(4), 100, expected);
    run.scheduler.Dispatch();
    for (WorkerId worker = 0; worker < 4; ++worker)
    {
        run.Ready(worker);
    }
    run.scheduler.Dispatch();
    ASSERT_EQ(run.workers.handed.size(), 4u);
    for (WorkerId worker = 0; worker < 4; ++worker)
    {
        // Of equally long cases the earlier in the tree goes first: 90 to worker 0, 91 to worker
        // 1, and so on.
        EXPECT_EQ(run.BatchOf(worker), std::vector<Position>{90 + worker});
    }
    // Once the long ones are out, the short ones go in batches again, in tree order.
    for (int k = 0; k < 10 && run.BatchOf(0).front() >= 90; ++k)
    {
        // Workers 1 to 3 keep their first case, so worker 0 alone takes 94 to 99 and gets a short
        // batch after its seventh round. The bound of 10 leaves room for that.
        run.RunThrough(0);
        run.scheduler.Dispatch();
    }
    std::vector<Position> longFirst;
    for (const auto& [worker, batch] : run.workers.handed)
    {
        if (batch.front() >= 90)
        {
            EXPECT_EQ(batch.size(), 1u);
            longFirst.push_back(batch.front());
        }
    }
    EXPECT_EQ(longFirst, (std::vector<Position>{90, 91, 92, 93, 94, 95, 96, 97, 98, 99}));
    const std::vector<Position> later = run.BatchOf(0);
    EXPECT_GT(later.size(), 1u);
    EXPECT_LT(later.back(), 90u);
    EXPECT_TRUE(std::is_sorted(later.begin(), later.end()));
}

TEST(Scheduler, ACaseWithoutARecordedDurationCountsTheUpperMedianOfThoseKnown)
{
    using Durations = std::vector<std::chrono::microseconds>;
    using Recorded = std::vector<std::optional<std::chrono::microseconds>>;
    struct Row
    {
        const char* name;
        Recorded recorded;
        Durations expected;
    };
    const Row rows[] = {
        {"none known: the tree's order", {std::nullopt, std::nullopt}, {}},
        {"no cases", {}, {}},
        {"all known", {3ms, 1ms, 2ms}, {3ms, 1ms, 2ms}},
        {"an odd count known", {std::nullopt, 9ms, 1ms, 5ms}, {5ms, 9ms, 1ms, 5ms}},
        {"an even count known: the upper one", {4ms, std::nullopt, 1ms, 8ms, 2ms},
         {4ms, 4ms, 1ms, 8ms, 2ms}},
    };
    for (const Row& row : rows)
    {
        // The upper median is the element at half the count in sorted order: of 1, 2, 4 and 8 ms
        // it is 4 ms, of 1, 5 and 9 ms it is 5 ms. With none known the result is empty and not a
        // list of zeros.
        EXPECT_EQ(Scheduler::Expected(row.recorded), row.expected) << row.name;
    }
}

// The property the blame rule serves: whatever the batching, the jobs and where faults
// fall, each case's final outcome is its own and it runs once per attempt.
struct Behaviour
{
    enum Kind
    {
        Pass,
        Fail,
        Crash,
        // Starts and never reports; only a kill at its deadline ends it.
        Hang,
        Flaky // fails its first attempt only
    } kind;
};

// The parameter is the seed from which a whole run is drawn.
class SchedulerModel : public testing::TestWithParam<unsigned>
{
};

TEST_P(SchedulerModel, EachCaseEndsWithItsOwnOutcomeAndRunsOncePerAttempt)
{
    const unsigned seed = GetParam();
    // The standard fixes this generator's sequence, and the draws use a plain remainder instead of
    // a library distribution, so a seed that fails gives the same run on any platform.
    std::mt19937 random(seed);
    // 5 to 64 cases, with 1 to 5 jobs and 0 or 1 retries below.
    const std::size_t count = 5 + random() % 60;
    const unsigned jobs = 1 + random() % 5;
    const unsigned retries = random() % 2;
    std::vector<Behaviour::Kind> kinds(count);
    for (Behaviour::Kind& kind : kinds)
    {
        // 0 to 5 pass, so about six in ten; 6, 7, 8 and 9 stand for one fault each.
        const unsigned roll = random() % 10;
        kind = roll < 6 ? Behaviour::Pass
               : roll < 7 ? Behaviour::Fail
               : roll < 8 ? Behaviour::Crash
               : roll < 9 ? Behaviour::Hang
                          : Behaviour::Flaky;
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(count) + " cases, jobs " +
                 std::to_string(jobs) + ", retries " + std::to_string(retries));
    Script run(Jobs(jobs, retries, 1.0), count);
    Scheduler::Time now{};
    // What the fake does not keep about a worker. A worker not yet in a map reads as false.
    std::map<WorkerId, bool> loaded;
    std::map<WorkerId, bool> dead;
    std::map<WorkerId, bool> hanging;
    // The step limit turns a scheduler that gets stuck into a failed assertion below instead of an
    // endless loop.
    for (int step = 0; step < 5000 && run.scheduler.Settled() < count; ++step)
    {
        run.scheduler.Dispatch();
        for (WorkerId worker = 0; worker < run.workers.Count(); ++worker)
        {
            FakeWorkers::Member& member = run.workers.At(worker);
            if (member.released || dead[worker])
            {
                continue;
            }
            if (!loaded[worker])
            {
                // Ready takes the worker's whole turn, so it can get a batch from the next step's
                // Dispatch at the earliest.
                run.Ready(worker);
                loaded[worker] = true;
                continue;
            }
            if (!member.busy)
            {
                continue;
            }
            if (hanging[worker])
            {
                // It hangs until it is killed, and dies of that.
                if (!member.ends.empty() && member.ends.back())
                {
                    // The kill is the last entry in `ends`; a mere request to end is ignored, as
                    // by a case that truly hangs. Die settles the case as timed out.
                    EXPECT_EQ(run.Die(worker).kind, Kind::Blamed);
                    dead[worker] = true;
                }
                continue;
            }
            if (random() % 3 == 0)
            {
                continue; // workers go at different speeds
            }
            const std::optional<Position> claimed = run.workers.ClaimNext(worker);
            if (!claimed)
            {
                // Reached at the batch's end, but also earlier when another worker was given its
                // tail.
                EXPECT_FALSE(run.scheduler.BatchDone(worker));
                member.busy = false;
                continue;
            }
            run.scheduler.Started(worker, *claimed, now);
            // Counted by the test and not asked of the scheduler, so the check at the end compares
            // two independent numbers.
            const unsigned attempt = ++run.runs[*claimed];
            switch (kinds[*claimed])
            {
            case Behaviour::Pass:
                run.Finish(worker, *claimed, CaseOutcome::Passed);
                break;
            case Behaviour::Flaky:
                run.Finish(worker, *claimed, attempt == 1 ? CaseOutcome::Failed : CaseOutcome::Passed);
                break;
            case Behaviour::Fail:
                run.Finish(worker, *claimed, CaseOutcome::Failed);
                break;
            case Behaviour::Crash:
                // The worker dies with the case unreported, so no Finish here: Die settles it as
                // crashed.
                EXPECT_EQ(run.Die(worker).kind, Kind::Blamed);
                dead[worker] = true;
                break;
            case Behaviour::Hang:
                hanging[worker] = true;
                break;
            }
        }
        // Ten steps make up the 1 s limit, so a hanging case is asked to end after ten and killed
        // some steps later.
        now += 100ms;
        run.scheduler.CheckDeadlines(now);
    }
    // Must hold before the loop below, where `final.at` would throw for a case that never settled.
    ASSERT_EQ(run.scheduler.Settled(), count);
    for (Position position = 0; position < count; ++position)
    {
        SCOPED_TRACE("case " + std::to_string(position));
        const Script::Final result = run.final.at(position);
        switch (kinds[position])
        {
        case Behaviour::Pass:
            EXPECT_EQ(result, (Script::Final{CaseOutcome::Passed, 1}));
            break;
        case Behaviour::Flaky:
            // With one retry it passes on attempt 2; with none its first failure stands, at
            // attempt 1.
            EXPECT_EQ(result, (Script::Final{retries > 0 ? CaseOutcome::Passed : CaseOutcome::Failed,
                                          1 + retries}));
            break;
        case Behaviour::Fail:
            EXPECT_EQ(result, (Script::Final{CaseOutcome::Failed, 1 + retries}));
            break;
        case Behaviour::Crash:
            EXPECT_EQ(result, (Script::Final{CaseOutcome::Crashed, 1 + retries}));
            break;
        case Behaviour::Hang:
            EXPECT_EQ(result, (Script::Final{CaseOutcome::TimedOut, 1 + retries}));
            break;
        }
        // One start per attempt: a case whose worker died or whose batch was split must be neither
        // run again nor lost.
        EXPECT_EQ(run.runs[position], result.attempt);
    }
}

// The range leaves out its end, so the seeds are 1 to 40, and each test is named after its seed to
// be run alone.
INSTANTIATE_TEST_SUITE_P(Seeds, SchedulerModel, testing::Range(1u, 41u),
                         [](const testing::TestParamInfo<unsigned>& info)
                         { return "Seed" + std::to_string(info.param); });

} // namespace
} // namespace TeluvConsole
