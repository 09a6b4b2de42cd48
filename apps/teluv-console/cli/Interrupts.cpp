/*
 * Turns SIGINT into flags that ordinary code reads later. While a key is awaited, the handler asks
 * for the line to be cancelled; otherwise it asks for a stop, which Selects answers by declining
 * cases. The flags are file-level because a signal handler receives no object, and BeginCommand
 * must clear them before each command.
 */
#include "cli/Interrupts.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

volatile std::sig_atomic_t gWaiting = 0;
volatile std::sig_atomic_t gCancel = 0;
volatile std::sig_atomic_t gStop = 0;
timespec gStopAt{};
struct sigaction gPrevious = {};

// Uses write because stdio may not be called from a signal handler.
void Say(const char* text) noexcept
{
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(ignored);
}

void OnInterrupt(int signal)
{
    if (gWaiting != 0)
    {
        gCancel = 1;
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // In nanoseconds, so that 5.9 s to 6.1 s counts as 0.2 s, not as one whole second.
    const long long since = (now.tv_sec - gStopAt.tv_sec) * 1000000000LL +
                            (now.tv_nsec - gStopAt.tv_nsec);
    // gStopAt outlives a command, so gStop must also show that this command was already asked to
    // stop.
    if (gStop != 0 && since < 1000000000LL)
    {
        Say("\nteluv-console: stopped by Ctrl-C twice\n");
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        // SIGINT is blocked while its handler runs; the raised one takes effect on return.
        return;
    }
    gStop = 1;
    // A press after more than a second starts a new window: of presses at 0, 1.5 and 2 s, the
    // third ends the program.
    gStopAt = now;
    Say("\nteluv-console: stopping after the current case; Ctrl-C again within a second "
        "ends the console\n");
}

} // namespace

PromptInterrupts::~PromptInterrupts()
{
    if (mInstalled)
    {
        ::sigaction(SIGINT, &gPrevious, nullptr);
    }
}

void PromptInterrupts::Install()
{
    // No SA_RESTART: the wait for a key returns at once.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &gPrevious);
    mInstalled = true;
}

void PromptInterrupts::SetWaiting(bool waiting) noexcept
{
    gWaiting = waiting ? 1 : 0;
}

bool PromptInterrupts::TakeCancel() noexcept
{
    // Reading and clearing are two steps; the line editor blocks SIGINT around this call, so no
    // Ctrl-C is lost between them.
    const bool cancel = gCancel != 0;
    gCancel = 0;
    return cancel;
}

void PromptInterrupts::BeginCommand() noexcept
{
    gStop = 0;
    gCancel = 0;
    mDeclined = 0;
}

std::string PromptInterrupts::NotRunLine(std::size_t notRun)
{
    return "    " + std::to_string(notRun) + " test(s) not run (stopped by Ctrl-C).";
}

bool PromptInterrupts::Selects(const Teluv::UTF16String& qualifiedName, std::size_t index)
{
    if (gStop != 0)
    {
        ++mDeclined;
        if (mReason.empty())
        {
            mReason = SignalStopReason(SIGINT);
        }
        mReports.CaseFinished(
            NotRunResult(std::u16string(qualifiedName.begin(), qualifiedName.end()), mReason));
        return false;
    }
    return mNext.Selects(qualifiedName, index);
}

} // namespace TeluvConsole
