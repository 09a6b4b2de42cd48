#pragma once

// Supervised runs: every "test.run" the console executes runs its cases in worker processes
// (run/Worker.h), and the transcript is written here, in tree order, as the in-process run
// writes it. docs/supervised-runs.md describes the behaviour.
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "run/SelectionCommands.h"

#include <Teluv/RunObserver.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace TeluvConsole
{

class Host;
class RunReport;
class WorkerProcess;

class Supervisor final : public TestCommandHandler
{
public:
    struct Settings
    {
        Options::Supervision supervision;
        std::optional<std::string> library;
        std::vector<std::string> modules;
        bool progress = false; // draw the progress line (stderr is a terminal, not turned off)
        bool brief = false;    // --brief: no block for a case that passed or was skipped
        // The cases a run hands out: those the path selects, narrowed by --exact, --filter
        // and the shard; not owned, set before the first run.
        const Selection* selection = nullptr;
        SelectionPolicy policy;
        // Once this many cases have failed (their last attempt), no further case is handed
        // out and the workers finish the case in hand; 0: no limit.
        std::size_t maxFailures = 0;
        // --slow-after: a case running this long is named on standard error; 0: never.
        std::chrono::milliseconds slowAfter{0};
        // See SetDurationSource.
        std::function<std::map<std::u16string, std::chrono::microseconds>()> durations;
    };

    // `output` is the transcript, written to `outputDescriptor`, where what a case wrote to
    // its standard output goes too; `errorDescriptor` gets what it wrote to its error.
    Supervisor(Settings settings, Host& host, Console& console, kestova::UTF16OutputStream& output,
               int outputDescriptor, int errorDescriptor);
    ~Supervisor() override;

    // Starts the first run's workers now, on a thread of its own, so that they load while
    // the console itself does and the console does not wait for a spawn. A worker that
    // fails shows at the first run. Optional.
    void Prestart();

    // Not owned; gets every supervised run's results. Null: none.
    void SetReport(RunReport* report) noexcept { mReport = report; }
    // Not owned; told of each run and case as its lines are written, at the points where
    // the library tells an in-process run's observer, so that a terminal colours both
    // alike. Null: none.
    void SetTranscriptObserver(Teluv::RunObserver* observer) noexcept { mScreen = observer; }
    // Called after SIGINT, SIGTERM or SIGHUP stopped a run and its transcript and summary
    // are written, with the signal; it is expected not to return. Without one the signal's
    // default action ends the process.
    void SetInterruptHandler(std::function<void(int)> handler) { mInterrupted = std::move(handler); }
    // At the prompt: a Ctrl-C stops the run, not the console. The summary ends with how
    // many cases it left, as an in-process run's, and Run throws RunInterrupted.
    void SetCtrlCReturns(bool returns) noexcept { mCtrlCReturns = returns; }
    // Called when such a signal stops a run, once the cases that finished are reported and
    // before the summary, with the signal: a report can say the run was interrupted.
    void SetStopListener(std::function<void(int)> listener) { mStopListener = std::move(listener); }
    // --order longest-first: the cases' recorded durations by qualified name, asked at each
    // run; the longest are handed out first. Unset: the cases go out in their order.
    void SetDurationSource(
        std::function<std::map<std::u16string, std::chrono::microseconds>()> durations)
    {
        mSettings.durations = std::move(durations);
    }
    // Carries out "test.list", which runs nothing and so needs no worker. Not owned; set
    // before the first command.
    void SetListing(TestCommandHandler& listing) noexcept { mListing = &listing; }

    void List(const kestova::UTF16String& path) override;
    void Run(const kestova::UTF16String& path) override;

    // Of the last run: the selected cases it did not run (a stop signal, maxFailures, or a
    // case that ended the run).
    std::size_t NotRun() const noexcept { return mNotRun; }

private:
    void FitJobsToDescriptors();
    // The workers Prestart started, once all are.
    std::vector<std::unique_ptr<WorkerProcess>> TakePrestarted();

    Settings mSettings;
    Host& mHost;
    Console& mConsole;
    kestova::UTF16OutputStream& mOutput;
    int mOutputDescriptor;
    int mErrorDescriptor;
    RunReport* mReport = nullptr;
    Teluv::RunObserver* mScreen = nullptr;
    std::function<void(int)> mInterrupted;
    bool mCtrlCReturns = false;
    std::function<void(int)> mStopListener;
    // A worker dies with the thread that started it (its parent-death signal), so the
    // thread that starts them waits until the end, doing nothing.
    std::thread mPrestarting;
    std::mutex mPrestartMutex;
    std::condition_variable mPrestartChanged;
    bool mPrestartDone = false;
    bool mClosing = false;
    std::vector<std::unique_ptr<WorkerProcess>> mPrestarted; // the thread's until it is done
    TestCommandHandler* mListing = nullptr;
    std::size_t mNotRun = 0;
};

} // namespace TeluvConsole
