/*
 * Holds the supervisor's side of its worker processes. The pool keeps each process under an id,
 * whether Spawn started it or Adopt received it running, and offers their descriptors for polling.
 * PrestartedWorkers starts processes ahead of need on a thread of its own and hands them over
 * through Take, with an eventfd to tell of arrivals. StopSignals turns signals into bytes in a
 * pipe, so that they too can be read by ordinary code outside the handler.
 */
#include "run/WorkerPool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace TeluvConsole
{

// A failed start throws before Adopt, so the pool is left unchanged.
WorkerPool::WorkerId WorkerPool::Spawn()
{
    auto process = std::make_unique<WorkerProcess>();
    std::string error;
    if (!process->Spawn(mSetup, error))
    {
        throw std::runtime_error(error);
    }
    return Adopt(std::move(process));
}

WorkerPool::WorkerId WorkerPool::Adopt(std::unique_ptr<WorkerProcess> process)
{
    // Ids count up and are not given out again on Release, so an old id finds no worker rather
    // than a newer one.
    mMembers.push_back(Member{mNext, std::move(process), {}});
    return mNext++;
}

WorkerPool::Member& WorkerPool::operator[](WorkerId id)
{
    const auto found = std::find_if(mMembers.begin(), mMembers.end(),
                                    [id](const Member& member) { return member.id == id; });
    if (found == mMembers.end())
    {
        throw std::logic_error("a worker the pool does not hold");
    }
    return *found;
}

bool WorkerPool::Holds(WorkerId id) const noexcept
{
    return std::any_of(mMembers.begin(), mMembers.end(),
                       [id](const Member& member) { return member.id == id; });
}

void WorkerPool::Release(WorkerId id) noexcept
{
    const auto found = std::find_if(mMembers.begin(), mMembers.end(),
                                    [id](const Member& member) { return member.id == id; });
    if (found != mMembers.end())
    {
        mMembers.erase(found); // its process ends with its group
    }
}

std::vector<WorkerPool::WorkerId> WorkerPool::Ids() const
{
    std::vector<WorkerId> ids;
    for (const Member& member : mMembers)
    {
        ids.push_back(member.id);
    }
    return ids;
}

// Kills but does not remove: the member stays in the pool, marked broken, until Release.
void WorkerPool::Break(Member& member) noexcept
{
    member.broken = true;
    member.process->SignalGroup(SIGKILL);
    member.process->Signal(0, SIGKILL);
}

// Adds two entries per worker, wake then exit, and one id. With both vectors empty at the start,
// the worker ids[k] has polled[2k] and polled[2k + 1].
void WorkerPool::Watch(std::vector<pollfd>& polled, std::vector<WorkerId>& ids) const
{
    for (const Member& member : mMembers)
    {
        // poll skips a negative descriptor, so a closed wake pipe keeps its place in the pairs
        // without being reported again and again.
        polled.push_back({member.wakeClosed ? -1 : member.process->WakeDescriptor(), POLLIN, 0});
        polled.push_back({member.process->ExitDescriptor(), POLLIN, 0});
        ids.push_back(member.id);
    }
}

void WorkerPool::StopAll() const noexcept
{
    for (const Member& member : mMembers)
    {
        member.process->SignalGroup(SIGSTOP);
    }
}

void WorkerPool::ContinueAll() const noexcept
{
    for (const Member& member : mMembers)
    {
        member.process->SignalGroup(SIGCONT);
    }
}

// Returns `jobs` when the open-file limit suffices or can be raised far enough, else a smaller
// number with `warning` set. 100 jobs want 64 + 8 * 100 = 864 descriptors; with soft and hard
// limits of 256, (256 - 64) / 8 = 24 jobs run.
unsigned WorkerPool::FitJobsToDescriptors(unsigned jobs, std::string& warning)
{
    constexpr rlim_t kDescriptorsPerWorker = 8;
    constexpr rlim_t kForTheConsole = 64;
    const rlim_t wanted = kForTheConsole + kDescriptorsPerWorker * std::max(1u, jobs);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
    {
        return jobs;
    }
    rlimit raised = limit;
    // The soft limit may go up to the hard one without privileges, so no more than that is asked
    // for.
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
    {
        limit = raised;
    }
    if (limit.rlim_cur >= wanted)
    {
        return jobs;
    }
    // The comparison also guards the unsigned subtraction, which would wrap for a limit under 64;
    // at 72 or less the answer is one job.
    const rlim_t fit = limit.rlim_cur > kForTheConsole + kDescriptorsPerWorker
                           ? (limit.rlim_cur - kForTheConsole) / kDescriptorsPerWorker
                           : 1;
    warning = "warning: --jobs " + std::to_string(jobs) + " needs " + std::to_string(wanted) +
              " open files, the limit is " + std::to_string(limit.rlim_cur) + "; running " +
              std::to_string(fit) + " jobs";
    return static_cast<unsigned>(fit);
}

PrestartedWorkers::PrestartedWorkers(Worker::Setup setup, unsigned count)
    : mSetup(std::move(setup)), mArrived(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), mLeft(count)
{
    // One thread: more do not start workers faster, the spawns contend with each other
    // and with the console's own loading. Signals are the console's: blocked there, they
    // reach the thread that waits for them (the prompt's read, a run's loop).
    sigset_t all;
    // The new thread inherits the mask in force when it is created, so all is blocked just before
    // and the caller's own mask put back just after.
    sigfillset(&all);
    sigset_t saved;
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    mThread = std::thread([this] { Start(); });
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// The lock is let go before the join, because Start needs it to finish. A spawn under way may
// still add a process, so mReady is cleared only after the join.
PrestartedWorkers::~PrestartedWorkers()
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mClosing = true;
        mLeft = 0;
    }
    mClosed.notify_all();
    mThread.join();
    mReady.clear();
    if (mArrived >= 0)
    {
        ::close(mArrived);
    }
}

void PrestartedWorkers::Start()
{
    std::unique_lock<std::mutex> lock(mMutex);
    while (mLeft > 0)
    {
        --mLeft;
        ++mStarting;
        // Spawning goes on without the lock, so Take and Stop need not wait for it; mStarting
        // keeps the process counted meanwhile.
        lock.unlock();
        auto process = std::make_unique<WorkerProcess>();
        std::string error;
        const bool started = process->Spawn(mSetup, error);
        lock.lock();
        --mStarting;
        if (!started)
        {
            mLeft = 0; // the run starts them itself and reports why it cannot
        }
        else
        {
            mReady.push_back(std::move(process));
        }
        const std::uint64_t one = 1;
        // Written after a failed start too, so that whoever waits on the eventfd wakes and learns
        // from Take that nothing more is coming.
        [[maybe_unused]] const ssize_t ignored = ::write(mArrived, &one, sizeof one);
    }
    // A worker dies with the thread that started it (its parent-death signal).
    mClosed.wait(lock, [this] { return mClosing; });
}

// Empties the eventfd and mReady under one lock, so a later arrival signals afresh. `coming` tells
// how many may still arrive: with one spawn under way and two not begun it is 3, and at 0 there is
// nothing to wait for.
std::vector<std::unique_ptr<WorkerProcess>> PrestartedWorkers::Take(std::size_t& coming)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(mArrived, &count, sizeof count);
    std::vector<std::unique_ptr<WorkerProcess>> taken;
    taken.swap(mReady);
    coming = mLeft + mStarting;
    return taken;
}

// Does not wait: a spawn already under way still ends up in mReady.
void PrestartedWorkers::Stop()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mLeft = 0;
}

namespace
{

// A global because a handler is given only the signal number; it serves one StopSignals at a time.
int gSignalPipe = -1;

// Does only what a signal handler may: one write, with errno kept for the code it interrupted. The
// pipe does not block, so a full one drops the byte instead of hanging.
extern "C" void NoteSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(gSignalPipe, &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    mRead = ends[0];
    // Set before any handler is installed, since a signal may come at once.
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

StopSignals::~StopSignals()
{
    // The old actions return first, so that no handler writes to a closed pipe.
    Restore();
    ::close(mRead);
    ::close(gSignalPipe);
    gSignalPipe = -1;
}

void StopSignals::Restore() noexcept
{
    for (std::size_t index = 0; index < std::size(kSignals); ++index)
    {
        ::sigaction(kSignals[index], &mSaved[index], nullptr);
    }
}

// Puts the default action in place for a moment, since our handler would only note the signal and
// not stop the process. After it is continued, the previous action is put back.
void StopSignals::StopSelf() noexcept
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

// Takes one signal number per call, oldest first, and 0 when none is waiting.
int StopSignals::Take() const noexcept
{
    unsigned char byte = 0;
    return ::read(mRead, &byte, 1) == 1 ? byte : 0;
}

} // namespace TeluvConsole
