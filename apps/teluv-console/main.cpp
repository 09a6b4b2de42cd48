// teluv-console: a small host for the unit-testing library. It loads the library and the
// client test modules with the dynamic loader, installs their tests and runs console
// commands against them.
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Interrupts.h"
#include "cli/LineEditor.h"
#include "cli/ModuleCommands.h"
#include "cli/StillRunning.h"
#include "cli/TerminalOutput.h"
#include "cli/Watch.h"
#include "history/DurationFiles.h"
#include "history/PlannedRuns.h"
#include "history/RunHistory.h"
#include "host/BreakOnFailure.h"
#include "host/Host.h"
#include "report/DurationReport.h"
#include "report/ExitStatusReport.h"
#include "report/InProcessResults.h"
#include "report/JUnitReport.h"
#include "report/ReportFanOut.h"
#include "report/ReportPaths.h"
#include "report/Reports.h"
#include "report/TickClock.h"
#include "run/BriefTranscript.h"
#include "run/CaseOrder.h"
#include "run/FailureLimit.h"
#include "run/InProcessGuard.h"
#include "run/CaseDeclarations.h"
#include "run/RepeatedRuns.h"
#include "run/SelectionCommands.h"
#include "run/Supervisor.h"
#include "run/TestEnvironment.h"
#include "run/Worker.h"

#include <Teluv/ObserverFanOut.h>
#include <kestova/DescriptorOutputStream.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using namespace TeluvConsole;

// A person at a terminal: the line editor, its completion kept up with the installed tests.
void RunEditedLines(const Options& options, Host& host, Console& console,
                    kestova::UTF16OutputStream& output, PromptInterrupts& interrupts)
{
    std::size_t installed = static_cast<std::size_t>(-1);
    Watch watch(host, console, output);
    LineEditor editor(
        [&](Completion& completion)
        {
            if (installed == host.Installations())
            {
                return;
            }
            installed = host.Installations();
            std::vector<std::string> commands = console.CommandNames();
            completion.SetCommands(std::move(commands));
            completion.SetPaths(host.InstalledCases());
            // A module loaded or unloaded at the prompt is watched, or no longer, at once.
            if (watch.Active())
            {
                watch.Rewatch();
            }
        },
        stderr);
    if (options.watch && watch.Start(true))
    {
        watch.SetBeforeOutput([] { std::fputs("\n", stdout); });
        editor.AlsoWaitFor(
            watch.Descriptor(), [&] { return watch.HandleAndTell(); },
            [] { return Watch::EndProgram() || InProcessGuard::StopSignal() != 0; },
            Watch::SetWaiting);
    }
    else
    {
        interrupts.Install();
        editor.CancelLinesOnInterrupt(PromptInterrupts::TakeCancel, PromptInterrupts::SetWaiting);
        // SIGTERM at the prompt ends the console as it ends a run.
        editor.EndWhen([] { return InProcessGuard::StopSignal() != 0; });
    }
    std::string line;
    for (;;)
    {
        output.flush();
        if (InProcessGuard::StopSignal() != 0 || !editor.ReadLine(line))
        {
            return;
        }
        interrupts.BeginCommand();
        if (!console.ExecuteLine(line))
        {
            return;
        }
        if (interrupts.Declined() > 0)
        {
            // Worded as the summary's line of a run that --max-failures stopped.
            output << PromptInterrupts::NotRunLine(interrupts.Declined());
            kestova::EndLine(output);
            console.Raise(kTestsFailed);
        }
    }
}

// A person types the lines: no -c, and a terminal on standard input and output.
bool EditsLines(const Options& options)
{
    return options.commands.empty() && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

void RunCommands(const Options& options, Host& host, Console& console,
                 kestova::UTF16OutputStream& output, PromptInterrupts& interrupts)
{
    if (!options.commands.empty())
    {
        for (const std::string& command : options.commands)
        {
            if (InProcessGuard::StopSignal() != 0 || !console.ExecuteLine(command))
            {
                return;
            }
        }
        return;
    }
    const bool interactive = ::isatty(STDIN_FILENO) == 1;
    if (EditsLines(options))
    {
        RunEditedLines(options, host, console, output, interrupts);
        return;
    }
    std::string line;
    for (;;)
    {
        if (interactive)
        {
            output << "> ";
            output.flush();
        }
        errno = 0;
        if (InProcessGuard::StopSignal() != 0 || !std::getline(std::cin, line))
        {
            // An end of input is no error; a read that failed (EIO, EISDIR) is. The stream
            // reads through stdio, which keeps the error.
            if (InProcessGuard::StopSignal() == 0 && std::ferror(stdin) != 0)
            {
                console.ReportError(std::string("cannot read standard input: ") +
                                    std::strerror(errno));
                console.Raise(kUsageError);
            }
            return;
        }
        if (InProcessGuard::StopSignal() != 0 || !console.ExecuteLine(line))
        {
            return;
        }
    }
}

// Lines are read from standard input only without -c; what cannot hold them is refused
// before anything is loaded.
bool CheckStandardInput(const Options& options, Console& console)
{
    if (!options.commands.empty())
    {
        return true;
    }
    struct stat status;
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0 || ::fstat(STDIN_FILENO, &status) != 0)
    {
        console.ReportError(std::string("cannot read standard input: ") + std::strerror(errno));
        return false;
    }
    if (S_ISDIR(status.st_mode))
    {
        console.ReportError("standard input is a directory, not commands");
        return false;
    }
    if ((flags & O_ACCMODE) == O_WRONLY)
    {
        console.ReportError("cannot read standard input: it is open for writing only");
        return false;
    }
    return true;
}

// The run history the options ask for: off with --no-history, or when no default place
// exists (neither XDG_STATE_HOME nor HOME).
// --slow-after, by default 5 s when standard error is a terminal; 0: none.
std::chrono::milliseconds SlowAfter(const Options& options)
{
    const double seconds =
        options.slowAfterSeconds.value_or(::isatty(STDERR_FILENO) == 1 ? 5.0 : 0.0);
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

RunHistory::Settings HistorySettings(const Options& options, std::string commandLine)
{
    RunHistory::Settings settings;
    if (options.history.enabled)
    {
        settings.file = options.history.file
                            ? *options.history.file
                            : DefaultHistoryFile([](const char* name) { return std::getenv(name); });
    }
    settings.keepRuns = options.history.keep;
    settings.options = std::move(commandLine);
    settings.modules = options.modules;
    return settings;
}

int RunHost(const Options& options, Selection& selection, const std::string& commandLine,
            TestEnvironment& environment,
            kestova::DescriptorOutputStream& output)
{
    Console console(output, stderr);
    // The seed goes first on the error stream, so that whatever follows can be repeated.
    std::optional<std::uint32_t> seed;
    if (options.run.order == Options::Order::Random)
    {
        seed = options.run.seed ? *options.run.seed : FreshSeed();
        std::fprintf(stderr, "Seed: %u (--seed %u repeats this order)\n", *seed, *seed);
        std::fflush(stderr);
        selection.SetShuffle(*seed);
    }
    else if (options.run.seed)
    {
        console.ReportError("warning: --seed orders nothing without --order rand");
    }
    if (!CheckStandardInput(options, console))
    {
        return kUsageError;
    }
    // Before anything is written: a report never overwrites a module, the library or
    // another report.
    std::vector<NamedFile> outputs;
    if (options.junit)
    {
        outputs.push_back({"--junit", *options.junit});
    }
    for (const ReportRequest& request : options.reports)
    {
        if (!request.ToStandardOutput())
        {
            outputs.push_back({"--report", request.path});
        }
    }
    std::vector<NamedFile> inputs{{"the unit-testing library", Host::LibraryPath(options.library)}};
    if (options.library)
    {
        inputs.front().option = "--library";
    }
    for (const std::string& module : options.modules)
    {
        inputs.push_back({"--module", module});
    }
    if (const std::string conflict = SameFileConflict(outputs, inputs); !conflict.empty())
    {
        console.ReportError(conflict);
        return kUsageError;
    }
    if (!environment.Begin(console))
    {
        console.Raise(kOutputFailed);
    }
    // Written before anything else: a path that cannot be written shows at once, and no
    // report of an earlier invocation stays behind as if it were this one's.
    std::optional<JUnitReport> report;
    if (options.junit)
    {
        report.emplace(*options.junit, console);
        report->SetSeedSource(&selection.ShuffleSeed());
        if (!report->Open())
        {
            return std::max<int>(kOutputFailed, console.Status());
        }
    }

    // A document on standard output takes it over before anything is written there.
    int reportOutput = STDOUT_FILENO;
    if (std::any_of(options.reports.begin(), options.reports.end(),
                    [](const ReportRequest& request)
                    { return request.ToStandardOutput() && !NameOf(request.format).lines; }))
    {
        reportOutput = TakeStandardOutput();
        if (reportOutput < 0)
        {
            console.ReportError(std::string("cannot keep standard output for the report: ") +
                                std::strerror(errno));
            return kOutputFailed;
        }
    }
    // Lines between the transcript's: what it holds goes first. A failure of its own is
    // the transcript's to report, at its next write.
    const auto flushTranscript = [&output]
    {
        if (output.good())
        {
            try
            {
                output.flush();
            }
            catch (const std::ios_base::failure&)
            {
            }
        }
    };
    FormatReports formats(console, ReportMetadata{TELUV_VERSION, seed});
    formats.SetSeedSource(&selection.ShuffleSeed());
    if (!formats.Open(options.reports, reportOutput, flushTranscript))
    {
        return std::max<int>(kOutputFailed, console.Status());
    }
    // The reports give each case's declaration: the selection notes it as it keeps cases.
    CaseDeclarations declarations;
    if (report || !formats.Empty())
    {
        selection.SetDeclarations(&declarations);
        formats.SetDeclarations(&declarations);
        if (report)
        {
            report->SetDeclarations(&declarations);
        }
    }

    Host host;
    // The paths in a warning are a module's, whatever bytes it chose.
    host.SetWarningSink([&](const std::string& warning)
                        { console.ReportError(Printable(warning)); });
    ModuleCommands moduleCommands(host, output);
    console.SetModuleCommandHandler(&moduleCommands);
    // Without a supervision option no handler is set, and every run is today's.
    std::optional<Supervisor> supervisor;
    if (options.supervision.enabled)
    {
        Supervisor::Settings settings;
        settings.supervision = options.supervision;
        settings.library = options.library;
        settings.modules = options.modules;
        settings.progress = options.supervision.progress && ::isatty(STDERR_FILENO) == 1;
        settings.brief = options.brief;
        settings.selection = &selection;
        settings.policy = PolicyFrom(options.selection);
        settings.slowAfter = SlowAfter(options);
        settings.maxFailures = options.run.maxFailures;
        supervisor.emplace(std::move(settings), host, console, output, STDOUT_FILENO,
                           STDERR_FILENO);
        // A signal that stopped a run: its transcript and summary are written; the report
        // follows, then the status tells the signal.
        supervisor->SetInterruptHandler(
            [&](int signal)
            {
                if (report)
                {
                    report->Finish();
                }
                output.flush();
                formats.Finish();
                std::_Exit(128 + signal);
            });
        supervisor->SetStopListener(
            [&](int signal)
            {
                if (report)
                {
                    report->EndRun(JUnitReport::End::Interrupted,
                                   InProcessGuard::SignalText(signal));
                }
                formats.Stopped();
            });
        // At the prompt a Ctrl-C stops the run, not the console.
        supervisor->SetCtrlCReturns(EditsLines(options) && !options.watch);
        // The workers load while this process does.
        supervisor->Prestart();
    }
    if (options.breakOnFailure)
    {
        if (options.supervision.enabled)
        {
            console.ReportError("warning: --break stops at failed checks of runs in this "
                                "process; supervised runs ignore it");
        }
        else
        {
            BreakOnFailure::Enable(stderr);
        }
    }
    std::string error;
    if (!host.Start(options.library, error))
    {
        console.ReportError(error);
        return kUsageError;
    }
    for (const std::string& module : options.modules)
    {
        if (!host.LoadModule(module, error))
        {
            console.ReportError(error);
            return kUsageError;
        }
    }
    if (!host.InstallTests(error))
    {
        console.ReportError(error);
        console.Raise(kUsageError);
    }

    // A terminal gets control characters escaped and, when asked for, colour; pipes and
    // files the transcript's bytes. The stream's own buffer comes back before this one goes.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const char* noColour = std::getenv("NO_COLOR");
    const bool colour = options.color == Options::Color::Always ||
                        (options.color == Options::Color::Auto && terminal &&
                         (noColour == nullptr || noColour[0] == '\0'));
    std::optional<TerminalOutput> screen;
    std::basic_streambuf<char16_t>* const plainBuffer = output.rdbuf();
    if (terminal || colour)
    {
        screen.emplace(plainBuffer, colour, terminal);
        output.rdbuf(&*screen);
    }
    struct PlainAgain
    {
        kestova::DescriptorOutputStream& output;
        std::basic_streambuf<char16_t>* buffer;
        // What the terminal's buffer still holds it passes on as it goes.
        ~PlainAgain() { output.rdbuf(buffer); }
    } plainAgain{output, plainBuffer};

    // Every report, for both kinds of run: in-process results and supervised ones reach
    // the same list.
    ReportFanOut reports;
    ExitStatusReport exitStatus(console);
    reports.Add(exitStatus);
    RunHistory history(HistorySettings(options, commandLine),
                       [&](const std::string& warning) { console.ReportError(warning); });
    history.SetSeedSource(&selection.ShuffleSeed());
    if (options.run.order == Options::Order::LongestFirst && supervisor)
    {
        supervisor->SetDurationSource(
            [&]
            {
                const auto warn = [&](const std::string& text) { console.ReportError(text); };
                if (!options.selection.durationsFrom.empty())
                {
                    return ReadDurations(options.selection.durationsFrom, warn);
                }
                return history.Enabled() ? history.Durations()
                                         : std::map<std::u16string, std::chrono::microseconds>();
            });
    }
    else if (options.run.order == Options::Order::LongestFirst)
    {
        console.ReportError("warning: --order longest-first orders supervised runs (--jobs, "
                            "--isolate); this process runs the cases in the tree's order");
    }
    RegisterHistoryCommands(history);
    if (history.Enabled())
    {
        // Before the reports: a run is recorded before a page draws its trends.
        reports.Add(history);
        formats.SetTrendSource(history.TrendsOfLastRuns());
    }
    if (report)
    {
        reports.AddTimed(*report);
    }
    std::optional<DurationReport> durations;
    if (options.durations > 0)
    {
        durations.emplace(options.durations, output);
        reports.AddTimed(*durations);
    }
    if (!formats.Empty())
    {
        reports.AddTimed(formats);
    }
    InProcessResults results(output);
    InProcessGuard guard(console, output, results, report ? &*report : nullptr);
    // The guard first: it sees a stop before the report would call the run finished.
    results.Add(static_cast<RunReport&>(guard));
    results.Add(static_cast<CaseStartListener&>(guard));
    // --brief: the library writes no case's lines; the failed ones are written from here.
    BriefTranscript brief(output, screen ? &*screen : nullptr);
    if (options.brief)
    {
        host.SetBrief(true);
        guard.SetBrief(true);
        results.Add(brief);
    }
    if (reports.Timed())
    {
        results.AddTimed(reports);
    }
    else
    {
        results.Add(reports);
    }
    if (report)
    {
        results.Add(static_cast<CaseStartListener&>(*report));
    }
    BreakOnFailure::CaseStarts breakCases;
    if (options.breakOnFailure)
    {
        results.Add(breakCases);
    }
    // A case that takes long in this process is named while it runs.
    std::optional<StillRunning> stillRunning;
    if (SlowAfter(options).count() > 0)
    {
        stillRunning.emplace(SlowAfter(options), STDERR_FILENO);
        results.Add(static_cast<CaseStartListener&>(*stillRunning));
        results.Add(static_cast<RunReport&>(*stillRunning));
    }
    Teluv::ObserverFanOut observers;
    if (screen)
    {
        // Before the results: it colours the case's lines as the runner writes them.
        observers.Add(*screen);
    }
    observers.Add(results);
    host.SetRunObserver(&observers, &results);
    SelectionCommands commands(host, console, output, selection, PolicyFrom(options.selection));
    guard.SetNotRunReports(&reports);
    PromptInterrupts interrupts(guard.Selector(), reports);
    // --max-failures: asked first, so that a case it declines counts as no Ctrl-C's.
    std::optional<FailureLimit> failureLimit;
    if (options.run.maxFailures > 0)
    {
        failureLimit.emplace(options.run.maxFailures, interrupts, reports, output);
        reports.Add(static_cast<RunReport&>(*failureLimit));
        commands.SetRunGate(*failureLimit);
    }
    else
    {
        commands.SetRunGate(interrupts);
    }
    console.SetTestCommandHandler(&commands);
    if (supervisor)
    {
        supervisor->SetReport(&reports);
        if (screen)
        {
            supervisor->SetTranscriptObserver(&*screen);
        }
        supervisor->SetListing(commands);
        console.SetTestCommandHandler(&*supervisor);
    }
    PlannedRuns::Settings plan;
    plan.lastFailed = options.history.lastFailed;
    plan.failedFirst = options.history.failedFirst;
    plan.shardByTime = options.selection.shardByTime;
    plan.listShard = options.selection.listShard;
    plan.durationsFrom = options.selection.durationsFrom;
    plan.defaultPath = PolicyFrom(options.selection).defaultPath;
    std::optional<PlannedRuns> planned;
    if (PlannedRuns::Needed(plan))
    {
        planned.emplace(std::move(plan),
                        supervisor ? static_cast<TestCommandHandler&>(*supervisor) : commands, host,
                        selection, &history, console, output);
        console.SetTestCommandHandler(&*planned);
    }
    RepeatedRuns::Settings passes;
    passes.repeat = options.run.repeat;
    passes.untilFail = options.run.untilFail;
    passes.seed = seed;
    passes.stopped = [&interrupts]
    { return InProcessGuard::StopSignal() != 0 || interrupts.Declined() > 0; };
    passes.beforeSum = [&]
    {
        if (interrupts.Declined() > 0)
        {
            output << PromptInterrupts::NotRunLine(interrupts.Declined());
            kestova::EndLine(output);
            console.Raise(kTestsFailed);
            interrupts.ForgetDeclined();
        }
    };
    std::optional<RepeatedRuns> repeated;
    if (RepeatedRuns::Needed(passes))
    {
        TestCommandHandler& inner = planned      ? static_cast<TestCommandHandler&>(*planned)
                                    : supervisor ? static_cast<TestCommandHandler&>(*supervisor)
                                                 : commands;
        repeated.emplace(std::move(passes), inner, selection, output);
        reports.Add(static_cast<RunReport&>(*repeated));
        console.SetTestCommandHandler(&*repeated);
    }
    if (screen)
    {
        guard.SetScreen(&*screen);
    }
    guard.Install();
    try
    {
        RunCommands(options, host, console, output, interrupts);
        // At the prompt the watch ran beside the line editor.
        if (options.watch && !EditsLines(options) && !Watch::EndProgram())
        {
            Watch watch(host, console, output);
            if (watch.Start())
            {
                watch.Run();
            }
        }
    }
    catch (...)
    {
        if (!output.bad())
        {
            throw;
        }
        // A reader that went away (| head) is no error worth a word; anything else is.
        if (output.LastError() != EPIPE)
        {
            console.ReportError(std::string("cannot write to standard output: ") +
                                std::strerror(output.LastError()));
        }
        console.Raise(kOutputFailed);
    }
    if (report)
    {
        report->Finish();
    }
    if (InProcessGuard::StopSignal() != 0)
    {
        formats.Stopped();
    }
    formats.Finish();
    // The modules stay loaded: a thread a case left running may still be in their code.
    FlushStandardStreams();
    host.Leave();
    if (InProcessGuard::StopSignal() != 0)
    {
        return guard.ReportStop();
    }
    return console.Status();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], TeluvConsole::Worker::kModeArgument) == 0)
    {
        return TeluvConsole::Worker::Main(std::vector<std::string>(argv, argv + argc));
    }
    Options options;
    TestEnvironment environment;
    Selection selection;
    try
    {
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (!options.help && !options.version)
        {
            environment = TestEnvironment::Apply(options, std::getenv);
            selection = SelectionFrom(options.selection);
        }
    }
    catch (const UsageError& error)
    {
        std::fprintf(stderr, "teluv-console: %s (see teluv-console --help)\n", error.what());
        return kUsageError;
    }
    if (options.help)
    {
        std::fputs(Usage().c_str(), stdout);
        return kSuccess;
    }
    if (options.version)
    {
        std::printf("teluv-console %s\n", TELUV_VERSION);
        return kSuccess;
    }

    // The tick rate is measured from here on.
    TickClock::Instance();
    // A closed pipe is reported by the write that meets it, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    kestova::DescriptorOutputStream output(STDOUT_FILENO);
    output.exceptions(std::ios_base::badbit);
    std::string commandLine;
    for (int index = 1; index < argc; ++index)
    {
        commandLine += (index > 1 ? " " : "") + std::string(argv[index]);
    }
    const int status = RunHost(options, selection, commandLine, environment, output);
    environment.End();
    // Nothing may throw from here on, also while the stream's last text is flushed.
    output.exceptions(std::ios_base::goodbit);
    return status;
}
