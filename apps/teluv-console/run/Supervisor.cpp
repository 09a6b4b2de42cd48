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
    mPrestarted.reset();
    WorkerProcess::ReapStopped();
}

void Supervisor::Prestart()
{
    Worker::Setup setup = SetupOf(mSettings);
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        setup.environment.emplace_back(*variable);
    }
    mPrestarted = std::make_unique<PrestartedWorkers>(std::move(setup),
                                                      std::max(1u, mSettings.supervision.jobs));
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
    // Ends after the run, whose workers it may have started, and serves no other.
    const std::unique_ptr<PrestartedWorkers> prestarted = std::move(mPrestarted);
    {
        SupervisedRun run(mSettings, mHost, mOutput, mOutputDescriptor, mErrorDescriptor, mReport,
                          mScreen, mStopListener, prestarted.get());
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
