#include "cli/Watch.h"

#include "host/Host.h"
#include "run/InProcessGuard.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

volatile std::sig_atomic_t gInterrupts = 0;
volatile std::sig_atomic_t gEndProgram = 0;
volatile std::sig_atomic_t gWaiting = 0;
volatile std::sig_atomic_t gWake = -1; // the write end of the watch's wake-up pipe
timespec gFirst{};

// Sets the flags and wakes the wait (a signal between a check and the wait would be lost
// otherwise). A second Ctrl-C within a second during a command (a test that hangs) ends
// the program at once, as Ctrl-C does without --watch; while waiting, the wait ends it.
void OnInterrupt(int)
{
    // Once the prompt's way is ending the program, a Ctrl-C more (two typed at once) must
    // not kill it on the way out.
    const bool ending = gEndProgram != 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (gInterrupts > 0)
    {
        const long long nanoseconds = (now.tv_sec - gFirst.tv_sec) * 1000000000LL +
                                      (now.tv_nsec - gFirst.tv_nsec);
        if (nanoseconds < 1000000000LL)
        {
            gEndProgram = 1;
        }
    }
    gFirst = now;
    gInterrupts = gInterrupts + 1;
    if (gEndProgram != 0 && gWaiting == 0 && !ending)
    {
        ::signal(SIGINT, SIG_DFL);
        ::raise(SIGINT);
    }
    if (gWake >= 0)
    {
        const char byte = 1;
        const ssize_t ignored = ::write(gWake, &byte, 1);
        static_cast<void>(ignored);
    }
}

} // namespace

Watch::Watch(Host& host, Console& console, kestova::UTF16OutputStream& output)
    : mHost(host), mConsole(console), mOutput(output), mReady(::epoll_create1(EPOLL_CLOEXEC))
{
    if (::pipe2(mWake, O_NONBLOCK | O_CLOEXEC) != 0)
    {
        mWake[0] = mWake[1] = -1;
    }
    for (const int descriptor : {mWatcher.Descriptor(), mWake[0]})
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = descriptor;
        if (mReady >= 0 && descriptor >= 0)
        {
            ::epoll_ctl(mReady, EPOLL_CTL_ADD, descriptor, &event);
        }
    }
}

Watch::~Watch()
{
    Stop();
    if (mInterruptsTaken)
    {
        ::sigaction(SIGINT, &mPrevious, nullptr);
    }
    gWake = -1;
    for (const int descriptor : {mReady, mWake[0], mWake[1]})
    {
        if (descriptor >= 0)
        {
            ::close(descriptor);
        }
    }
}

void Watch::SetWaiting(bool waiting) noexcept
{
    gWaiting = waiting ? 1 : 0;
}

bool Watch::Interrupted() noexcept
{
    return gInterrupts > 0;
}

bool Watch::EndProgram() noexcept
{
    return gEndProgram != 0;
}

bool Watch::Start(bool keepInterrupts)
{
    mKeepInterrupts = keepInterrupts;
    if (!Rewatch())
    {
        mConsole.Raise(kUsageError);
        return false;
    }
    if (mReady < 0 || mWake[0] < 0)
    {
        mConsole.ReportError("cannot watch the modules: no descriptors left");
        mConsole.Raise(kUsageError);
        return false;
    }
    gInterrupts = 0;
    gEndProgram = 0;
    gWake = mWake[1];
    // No SA_RESTART: the wait returns at once with EINTR.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &mPrevious);
    mInterruptsTaken = true;
    mActive = true;
    mOutput << "Watching " << mHost.Modules().size() << " module(s) for changes; Ctrl-C ends the watch.";
    kestova::EndLine(mOutput);
    mOutput.flush();
    return true;
}

void Watch::Stop()
{
    if (!mActive)
    {
        return;
    }
    mActive = false;
    BeforeOutput();
    mOutput << "The watch ended.";
    kestova::EndLine(mOutput);
    mOutput.flush();
    if (!mKeepInterrupts)
    {
        ::sigaction(SIGINT, &mPrevious, nullptr);
        mInterruptsTaken = false;
    }
}

void Watch::BeforeOutput()
{
    if (!mWrote && mBeforeOutput)
    {
        mBeforeOutput();
    }
    mWrote = true;
}

bool Watch::HandleAndTell()
{
    mWrote = false;
    Handle();
    return mWrote;
}

void Watch::Run()
{
    while (mActive)
    {
        pollfd ready{mReady, POLLIN, 0};
        SetWaiting(true);
        // SIGTERM is let through only during the wait: one that came before it (while the
        // last run ran, or before the first wait) is seen here instead of being lost.
        sigset_t stops;
        sigset_t previous;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
        const int result =
            InProcessGuard::StopSignal() != 0 ? 0 : ::ppoll(&ready, 1, nullptr, &previous);
        const int error = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (result < 0 && error != EINTR)
        {
            break;
        }
        if (!Handle())
        {
            SetWaiting(false);
            return;
        }
    }
    SetWaiting(false);
}

bool Watch::Handle()
{
    char wakes[64];
    while (::read(mWake[0], wakes, sizeof wakes) > 0)
    {
    }
    if (!mActive)
    {
        // Ended, at the prompt: what the directories still report is of no interest.
        mWatcher.TakeEvents();
        return false;
    }
    // SIGTERM ends the watch too; the program then ends by it.
    if (Interrupted() || InProcessGuard::StopSignal() != 0)
    {
        Stop();
        return false;
    }
    if (!mWatcher.TakeEvents())
    {
        return true;
    }
    const std::vector<std::string> changed = mWatcher.Settle([] { return Interrupted() || InProcessGuard::StopSignal() != 0; });
    if (changed.empty())
    {
        Stop();
        return false;
    }
    BeforeOutput();
    mOutput << "Changed: ";
    for (std::size_t index = 0; index < changed.size(); ++index)
    {
        mOutput << (index == 0 ? "" : ", ") << changed[index];
    }
    mOutput << "; reloading.";
    kestova::EndLine(mOutput);
    mOutput.flush();
    // A reload and a run are no wait: two Ctrl-Cs there end the program at once.
    const bool waiting = gWaiting != 0;
    SetWaiting(false);
    std::string error;
    if (!mHost.Reload(error))
    {
        mConsole.ReportError("module.reload failed: " + error);
        mConsole.Raise(kUsageError);
    }
    else if (!mConsole.LastRun().empty())
    {
        mConsole.ExecuteLine(mConsole.LastRun());
    }
    mOutput.flush();
    SetWaiting(waiting);
    Rewatch();
    return true;
}

bool Watch::Rewatch()
{
    // A module added or taken away by a command since: the same list as the host's.
    std::vector<std::string> paths;
    for (const Host::Module& module : mHost.Modules())
    {
        paths.push_back(module.path);
    }
    std::string error;
    if (!mWatcher.Watch(paths, error))
    {
        mConsole.ReportError(error);
        return false;
    }
    return true;
}

} // namespace TeluvConsole
