#include "run/Supervisor.h"

#include "cli/Interrupts.h"
#include "host/Host.h"
#include "run/SupervisedRun.h"
#include "run/WorkerPool.h"
#include "run/WorkerProcess.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace TeluvConsole
{

Supervisor::Supervisor(Settings settings, Host& host, Console& console,
                       kestova::UTF16OutputStream& output, int outputDescriptor,
                       int errorDescriptor)
    : mSettings(std::move(settings)), mHost(host), mConsole(console), mOutput(output),
      mOutputDescriptor(outputDescriptor), mErrorDescriptor(errorDescriptor)
{
    FitJobsToDescriptors();
}

void Supervisor::FitJobsToDescriptors()
{
    std::string warning;
    mSettings.supervision.jobs =
        WorkerPool::FitJobsToDescriptors(mSettings.supervision.jobs, warning);
    if (!warning.empty())
    {
        mConsole.ReportError(warning);
    }
}

Supervisor::~Supervisor()
{
    TakePrestarted().clear();
    {
        const std::lock_guard<std::mutex> lock(mPrestartMutex);
        mClosing = true;
    }
    mPrestartChanged.notify_all();
    if (mPrestarting.joinable())
    {
        mPrestarting.join();
    }
    WorkerProcess::ReapStopped();
}

void Supervisor::Prestart()
{
    Worker::Setup setup = SetupOf(mSettings);
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        setup.environment.emplace_back(*variable);
    }
    // A spawn waits for its child's exec, half a millisecond or more each (much more on a
    // busy machine): fifteen in a row would hold the console's loading back, so a thread
    // of its own spawns them. One: the workers' bookkeeping (run/WorkerProcess.cpp) is not
    // shared between threads, and this one hands it over before the first run. Signals are
    // the console's: blocked here, they reach the thread that waits for them (the prompt's
    // read, the run's loop).
    const unsigned count = std::max(1u, mSettings.supervision.jobs);
    sigset_t all;
    sigfillset(&all);
    sigset_t saved;
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    mPrestarting = std::thread(
        [this, setup = std::move(setup), count]
        {
            std::vector<std::unique_ptr<WorkerProcess>> started;
            for (unsigned k = 0; k < count; ++k)
            {
                auto process = std::make_unique<WorkerProcess>();
                std::string error;
                if (!process->Spawn(setup, error))
                {
                    break; // the run starts them again and reports it
                }
                started.push_back(std::move(process));
            }
            std::unique_lock<std::mutex> lock(mPrestartMutex);
            mPrestarted = std::move(started);
            mPrestartDone = true;
            mPrestartChanged.notify_all();
            // A worker dies with the thread that started it (its parent-death signal).
            mPrestartChanged.wait(lock, [this] { return mClosing; });
        });
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

std::vector<std::unique_ptr<WorkerProcess>> Supervisor::TakePrestarted()
{
    std::vector<std::unique_ptr<WorkerProcess>> taken;
    std::unique_lock<std::mutex> lock(mPrestartMutex);
    mPrestartChanged.wait(lock, [this] { return mPrestartDone || !mPrestarting.joinable(); });
    taken.swap(mPrestarted);
    return taken;
}

void Supervisor::List(const kestova::UTF16String& path)
{
    mListing->List(path);
}

void Supervisor::Run(const kestova::UTF16String& typed)
{
    const SelectionPolicy& policy = mSettings.policy;
    const kestova::UTF16String path =
        typed.empty() && policy.defaultPath
            ? kestova::UTF16String(policy.defaultPath->begin(), policy.defaultPath->end())
            : typed;
    int signal = 0;
    std::size_t matched = 0;
    {
        SupervisedRun run(mSettings, mHost, mOutput, mOutputDescriptor, mErrorDescriptor, mReport,
                          mScreen, mStopListener, TakePrestarted());
        signal = run.Execute(path);
        matched = run.Matched();
        mNotRun = run.NotRun();
        if (signal == SIGINT && mCtrlCReturns)
        {
            if (run.NotRun() > 0)
            {
                mOutput << PromptInterrupts::NotRunLine(run.NotRun());
                kestova::EndLine(mOutput);
            }
            mOutput.flush();
            throw RunInterrupted();
        }
        if (signal != 0)
        {
            mConsole.ReportError("stopped by " + DescribeSignal(signal) + "; " +
                                 std::to_string(run.NotRun()) + " of the " +
                                 std::to_string(run.Selected()) + " selected cases were not run");
        }
        if (run.FailedCount() > 0)
        {
            mConsole.Raise(kTestsFailed);
        }
    }
    if (signal == 0)
    {
        mOutput.flush();
        CheckMatched(mHost, mConsole, *mSettings.selection, policy, matched, "test.run", path);
    }
    if (signal != 0)
    {
        if (mInterrupted)
        {
            mInterrupted(signal);
        }
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

} // namespace TeluvConsole
