#include "cli/Watch.h"

#include "host/Host.h"

#include <cerrno>
#include <ctime>
#include <poll.h>

namespace TeluvConsole
{
namespace
{

volatile std::sig_atomic_t gInterrupts = 0;
volatile std::sig_atomic_t gEndProgram = 0;
timespec gFirst{};

void OnInterrupt(int)
{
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
}

} // namespace

Watch::Watch(Host& host, Console& console, kestova::UTF16OutputStream& output)
    : mHost(host), mConsole(console), mOutput(output)
{
}

Watch::~Watch()
{
    Stop();
    if (mInterruptsTaken)
    {
        ::sigaction(SIGINT, &mPrevious, nullptr);
    }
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
    gInterrupts = 0;
    gEndProgram = 0;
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
        pollfd ready{mWatcher.Descriptor(), POLLIN, 0};
        const int result = ::poll(&ready, 1, -1);
        if (result < 0 && errno != EINTR)
        {
            break;
        }
        if (!Handle())
        {
            return;
        }
    }
}

bool Watch::Handle()
{
    if (!mActive)
    {
        // Ended, at the prompt: what the directories still report is of no interest.
        mWatcher.TakeEvents();
        return false;
    }
    if (Interrupted())
    {
        Stop();
        return false;
    }
    if (!mWatcher.TakeEvents())
    {
        return true;
    }
    const std::vector<std::string> changed = mWatcher.Settle([] { return Interrupted(); });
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
