#pragma once

// The worker processes of one supervised run, known by id, with what has arrived from
// each; and the stop signals (SIGINT, SIGTERM, SIGHUP, SIGTSTP) the run's loop waits for
// beside them.
#include "run/Protocol.h"
#include "run/Worker.h"
#include "run/WorkerProcess.h"

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace TeluvConsole
{

class WorkerPool
{
public:
    using WorkerId = std::uint32_t;

    struct Member
    {
        WorkerId id;
        std::unique_ptr<WorkerProcess> process;
        Protocol::FrameBuffer frames;
        bool wakeClosed = false; // its wake-up pipe is at its end: what is left is read at its end
        bool broken = false; // it sent what the protocol does not allow and was killed
    };

    explicit WorkerPool(Worker::Setup setup) : mSetup(std::move(setup)) {}
    const Worker::Setup& Setup() const noexcept { return mSetup; }

    // Throws when it cannot be started.
    WorkerId Spawn();
    WorkerId Adopt(std::unique_ptr<WorkerProcess> process);
    Member& operator[](WorkerId id);
    bool Holds(WorkerId id) const noexcept;
    // Ends the worker with its group, and forgets it.
    void Release(WorkerId id) noexcept;
    // Ends every worker, and waits for them all once all are killed.
    void Clear() noexcept
    {
        mMembers.clear();
        WorkerProcess::ReapStopped();
    }
    std::vector<WorkerId> Ids() const;

    // Kills a worker that broke the protocol; its end is on the way.
    void Break(Member& member) noexcept;

    // What to poll for, two entries per worker (news, end), and whose they are.
    void Watch(std::vector<pollfd>& polled, std::vector<WorkerId>& ids) const;

    // Ctrl-Z: the workers lead process groups of their own, which the terminal does not
    // stop, so they are stopped with the console and continued with it.
    void StopAll() const noexcept;
    void ContinueAll() const noexcept;

    // Each worker holds a few descriptors of this process open; more jobs than the limit
    // allows would fail the run part way. Raises the soft limit as far as the hard one lets
    // it and returns the jobs that fit, with `warning` set when they are fewer.
    static unsigned FitJobsToDescriptors(unsigned jobs, std::string& warning);

private:
    Worker::Setup mSetup;
    std::vector<Member> mMembers; // in the order they were started
    WorkerId mNext = 0;
};

// Workers started ahead of the first run, on a thread of their own, while the console loads
// what they load: a spawn waits for its child's exec, half a millisecond or more each (a few
// on a busy machine), and fifteen in a row would hold the console back. The run begins with
// those there are and takes the others as they come.
class PrestartedWorkers
{
public:
    // `setup.environment` must be filled: this process's may change while they start.
    PrestartedWorkers(Worker::Setup setup, unsigned count);
    // Ends the thread, and the workers not taken; a worker dies with the thread that
    // started it (its parent-death signal), so the ones taken must have ended before.
    ~PrestartedWorkers();
    PrestartedWorkers(const PrestartedWorkers&) = delete;
    PrestartedWorkers& operator=(const PrestartedWorkers&) = delete;

    const Worker::Setup& Setup() const noexcept { return mSetup; }
    // Those started since the last call; `coming`: how many are still on their way.
    std::vector<std::unique_ptr<WorkerProcess>> Take(std::size_t& coming);
    // Readable when Take has some.
    int Descriptor() const noexcept { return mArrived; }
    // No more are started; those on their way still come.
    void Stop();

private:
    void Start();

    const Worker::Setup mSetup;
    int mArrived = -1; // an eventfd
    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mClosed;
    std::size_t mLeft;          // not begun
    std::size_t mStarting = 0;  // begun, not ended
    bool mClosing = false;
    std::vector<std::unique_ptr<WorkerProcess>> mReady;
};

// SIGINT, SIGTERM, SIGHUP and SIGTSTP during a run are written to a pipe that the run's
// loop polls; the dispositions before are restored at the end.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    void Restore() noexcept;
    // Stops this process as SIGTSTP would have had it not been caught, and returns once it
    // is continued (at once where the kernel discards the stop, as for an orphaned group).
    void StopSelf() noexcept;
    int Descriptor() const noexcept { return mRead; }
    // The signal that came, or 0.
    int Take() const noexcept;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};
    int mRead = -1;
    struct sigaction mSaved[std::size(kSignals)];
};

} // namespace TeluvConsole
