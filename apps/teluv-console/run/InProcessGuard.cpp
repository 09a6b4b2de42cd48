#include "run/InProcessGuard.h"

#include "cli/Console.h"
#include "cli/TerminalOutput.h"
#include "report/InProcessResults.h"
#include "report/JUnitReport.h"

#include <kestova/DescriptorOutputStream.h>
#include <kestova/utility/StringConversion.h>
#include <kestova/utility/Unicode.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

InProcessGuard* gGuard = nullptr;
// The process that installed the guard: a death check's child exits through the same
// handler, and its exit is its check's to judge, not the run's end.
pid_t gGuardProcess = 0;
volatile std::sig_atomic_t gStopSignal = 0;

constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::array<int, 2> kStopSignals = {SIGINT, SIGTERM};

// "signal 11 (Segmentation fault)", made before any handler can need it: formatting is
// not async-signal-safe.
std::array<std::string, NSIG> gSignalTexts;

alignas(16) char gAlternateStack[256 * 1024];

void Put(int descriptor, const char* text) noexcept
{
    kestova::WriteAll(descriptor, text, std::strlen(text));
}

// `text` as UTF-8, through a buffer on the stack: no allocation, so that a handler may call
// it, and nothing for a case to pay before it runs.
void PutUTF8(int descriptor, std::u16string_view text) noexcept
{
    char buffer[256];
    char* out = buffer;
    while (!text.empty())
    {
        const kestova::unicode::Decoded decoded = kestova::unicode::DecodeUTF16(text);
        text.remove_prefix(decoded.length);
        out = kestova::unicode::EncodeUTF8(decoded.valid ? decoded.code
                                                         : kestova::unicode::kReplacement,
                                           out);
        if (out - buffer > static_cast<std::ptrdiff_t>(sizeof buffer - 4) || text.empty())
        {
            kestova::WriteAll(descriptor, buffer, static_cast<std::size_t>(out - buffer));
            out = buffer;
        }
    }
}

} // namespace

const char* InProcessGuard::SignalText(int signal) noexcept
{
    return signal > 0 && signal < NSIG ? gSignalTexts[static_cast<std::size_t>(signal)].c_str()
                                       : "a signal";
}

InProcessGuard::InProcessGuard(Console& console, kestova::UTF16OutputStream& transcript,
                               InProcessResults& results, JUnitReport* report)
    : mConsole(console), mTranscript(transcript), mResults(results), mReport(report)
{
}

InProcessGuard::~InProcessGuard()
{
    if (gGuard == this)
    {
        gGuard = nullptr;
    }
}

void InProcessGuard::Install()
{
    for (int signal = 1; signal < NSIG; ++signal)
    {
        // The description without strsignal's allocation, which would outlive main.
        const char* name = ::sigdescr_np(signal);
        gSignalTexts[static_cast<std::size_t>(signal)] =
            "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
    }
    gGuard = this;
    gGuardProcess = ::getpid();
    ::on_exit(&InProcessGuard::AtExit, nullptr);

    // A stack of its own, so that a case that overflowed its stack still gets its line.
    // It stays for the life of the process, as the handlers do.
    stack_t stack = {};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof gAlternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction crash = {};
    crash.sa_handler = &InProcessGuard::OnCrash;
    crash.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&crash.sa_mask);
    for (const int signal : kCrashSignals)
    {
        ::sigaction(signal, &crash, nullptr);
    }
    // No SA_RESTART: a console blocked reading its commands wakes up and stops.
    struct sigaction stop = {};
    stop.sa_handler = &InProcessGuard::OnStop;
    sigemptyset(&stop.sa_mask);
    for (const int signal : kStopSignals)
    {
        ::sigaction(signal, &stop, nullptr);
    }
}

int InProcessGuard::StopSignal() noexcept
{
    return gStopSignal;
}

bool InProcessGuard::StopSelector::Selects(const Teluv::UTF16String& qualifiedName, std::size_t)
{
    if (gStopSignal == 0)
    {
        return true;
    }
    ++declined;
    if (reports != nullptr)
    {
        if (reason.empty())
        {
            reason = SignalStopReason(gStopSignal);
        }
        reports->CaseFinished(
            NotRunResult(std::u16string(qualifiedName.begin(), qualifiedName.end()), reason));
    }
    return false;
}

void InProcessGuard::RunStarted(const std::u16string&)
{
    mRunOpen = true;
    mTally.Clear();
    mLastCase.clear();
}

void InProcessGuard::CaseStarted(const std::u16string& qualifiedName)
{
    mCaseRunning = 0;
    // The crash handler's lines are made from the name only if it runs.
    mRunningCase = qualifiedName;
    mCaseRunning = 1;
}

void InProcessGuard::CaseFinished(const CaseResult& result)
{
    mCaseRunning = 0;
    mTally.Count(result);
    mLastCase = result.qualifiedName;
}

void InProcessGuard::RunFinished(std::size_t, std::size_t, bool)
{
    mRunOpen = false;
    // Before the report's own RunFinished, which would call the run finished.
    if (gStopSignal != 0 && mSelector.declined > 0 && mReport != nullptr)
    {
        mReport->EndRun(JUnitReport::End::Interrupted, InProcessGuard::SignalText(gStopSignal));
    }
}

int InProcessGuard::ReportStop()
{
    const int signal = gStopSignal;
    mConsole.ReportError(std::string("stopped by ") + InProcessGuard::SignalText(signal) +
                         (mSelector.declined > 0 ? "; the cases after the one running then were "
                                                   "not run"
                                                 : ""));
    return 128 + signal;
}

void InProcessGuard::OnStop(int signal)
{
    if (gStopSignal != 0)
    {
        // Asked twice: the run is not waited for any more.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    gStopSignal = signal;
    if (signal == SIGINT && gGuard != nullptr)
    {
        gGuard->SayStopping();
    }
}

void InProcessGuard::SayStopping() const noexcept
{
    // A person pressed Ctrl-C and sees nothing happen while the case goes on: say what
    // will. The prompt has its own words (cli/Interrupts.cpp).
    if (mCaseRunning != 0)
    {
        Put(STDERR_FILENO, "\nteluv-console: stopping after the current case, ");
        PutUTF8(STDERR_FILENO, mRunningCase);
        Put(STDERR_FILENO, "; Ctrl-C again ends the console at once\n");
    }
    else
    {
        Put(STDERR_FILENO, "\nteluv-console: stopping; Ctrl-C again ends the console at once\n");
    }
}

void InProcessGuard::OnCrash(int signal)
{
    if (gGuard != nullptr)
    {
        gGuard->Crashed(signal);
    }
    // The handler was reset to the default action: the signal, pending until this returns
    // (or met again by the faulting instruction), ends the process and tells its number.
    ::raise(signal);
}

void InProcessGuard::Crashed(int signal) noexcept
{
    if (mCaseRunning == 0)
    {
        return;
    }
    const char* text = InProcessGuard::SignalText(signal);
    if (mBrief)
    {
        Put(STDOUT_FILENO, "Running: ");
        PutUTF8(STDOUT_FILENO, TranscriptWriter::ShownName(mRunningCase));
        Put(STDOUT_FILENO, "\n");
    }
    if (mScreen != nullptr)
    {
        mScreen->WriteHeldAfterSignal(STDOUT_FILENO);
    }
    Put(STDOUT_FILENO, "Crashed: ");
    Put(STDOUT_FILENO, text);
    Put(STDOUT_FILENO, "\n");
    Put(STDERR_FILENO, "teluv-console: ");
    PutUTF8(STDERR_FILENO, mRunningCase);
    Put(STDERR_FILENO, " crashed: ");
    Put(STDERR_FILENO, text);
    Put(STDERR_FILENO, "\n");
    if (mReport != nullptr)
    {
        mReport->WriteAfterSignal(text);
    }
}

void InProcessGuard::AtExit(int status, void*)
{
    // The guard is gone once the console has returned from its run: nothing to keep then.
    if (gGuard != nullptr && ::getpid() == gGuardProcess)
    {
        gGuard->Exited(status);
    }
}

void InProcessGuard::Exited(int status)
{
    if (!mRunOpen)
    {
        return;
    }
    mRunOpen = false;
    FlushStandardStreams();
    const std::string how = "status " + std::to_string(status);
    const bool inCase = mCaseRunning != 0;
    mCaseRunning = 0;
    CaseResult result;
    if (inCase)
    {
        result.qualifiedName = mRunningCase;
        result.outcome = CaseResult::Outcome::Exited;
        result.exitStatus = status;
        result.elapsed = mResults.Elapsed();
        mTally.Count(result);
    }
    // As a case that ends the sequence would leave it: its log, the line that the sequence
    // ended, the summary.
    try
    {
        TranscriptWriter writer(mTranscript);
        const Teluv::UTF16String name(mRunningCase.begin(), mRunningCase.end());
        if (inCase)
        {
            if (mBrief)
            {
                writer.CaseStarted(result.qualifiedName);
            }
            if (mScreen != nullptr)
            {
                mScreen->CaseFinished(name, RunnerOutcome(result.outcome), {});
            }
            writer.CaseEnded(result);
        }
        writer.SequenceTerminated();
        writer.Summary(mTally);
        if (mScreen != nullptr)
        {
            mScreen->RunFinished(mTally.Run(), mTally.Failed().size(), true);
        }
        mTranscript.flush();
    }
    catch (...)
    {
        mConsole.Raise(kOutputFailed);
    }
    mConsole.ReportError(
        (inCase ? kestova::utility::UTF16ToUTF8(mRunningCase) + " exited the process with "
                : std::string("the process exited with ")) +
        how + " during the run; the run ends here");
    if (mReport != nullptr)
    {
        if (inCase)
        {
            mReport->CaseFinished(result);
        }
        mReport->EndRun(JUnitReport::End::Exited, how);
        mReport->Finish();
    }
    // Never the status of the exit itself: 0 would call the run green, 3 an output failure.
    mConsole.Raise(kTestsFailed);
    ::_exit(mConsole.Status());
}

} // namespace TeluvConsole
