// teluv-console: a small host for the unit-testing library. It loads the library and the
// client test modules with the dynamic loader, installs their tests and runs console
// commands against them.
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "host/Host.h"
#include "report/JUnitReport.h"
#include "run/ObserverReport.h"
#include "run/Supervisor.h"
#include "run/Worker.h"

#include <Teluv/RunObserver.h>
#include <kestova/DescriptorOutputStream.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace TeluvConsole;

// A run that reports failed tests makes the exit status 1.
class ExitStatusObserver : public Teluv::RunObserver
{
public:
    explicit ExitStatusObserver(Console& console) : mConsole(console) {}
    void RunFinished(std::size_t, std::size_t testsFailed, bool) override
    {
        if (testsFailed > 0)
        {
            mConsole.Raise(kTestsFailed);
        }
    }

private:
    Console& mConsole;
};

// The library takes one observer; this one passes every call on to several, in order. One
// that throws does not keep the call from the others; the first exception passes on.
class ObserverFanOut : public Teluv::RunObserver
{
public:
    void Add(Teluv::RunObserver& observer) { mObservers.push_back(&observer); }

    void RunStarted(const Teluv::UTF16String& path) override
    {
        Each([&](Teluv::RunObserver& observer) { observer.RunStarted(path); });
    }
    void CaseStarted(const Teluv::UTF16String& qualifiedName,
                     std::u16string_view shownName) override
    {
        Each([&](Teluv::RunObserver& observer) { observer.CaseStarted(qualifiedName, shownName); });
    }
    void CaseFinished(const Teluv::UTF16String& qualifiedName, Outcome outcome,
                      std::u16string_view log) override
    {
        Each([&](Teluv::RunObserver& observer)
             { observer.CaseFinished(qualifiedName, outcome, log); });
    }
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override
    {
        Each([&](Teluv::RunObserver& observer)
             { observer.RunFinished(testsRun, testsFailed, terminated); });
    }

private:
    template <class Call>
    void Each(const Call& call)
    {
        std::exception_ptr first;
        for (Teluv::RunObserver* observer : mObservers)
        {
            try
            {
                call(*observer);
            }
            catch (...)
            {
                if (!first)
                {
                    first = std::current_exception();
                }
            }
        }
        if (first)
        {
            std::rethrow_exception(first);
        }
    }

    std::vector<Teluv::RunObserver*> mObservers;
};

void RunCommands(const Options& options, Console& console, kestova::UTF16OutputStream& output)
{
    if (!options.commands.empty())
    {
        for (const std::string& command : options.commands)
        {
            if (!console.ExecuteLine(command))
            {
                return;
            }
        }
        return;
    }
    const bool interactive = ::isatty(STDIN_FILENO) == 1;
    std::string line;
    for (;;)
    {
        if (interactive)
        {
            output << "> ";
            output.flush();
        }
        if (!std::getline(std::cin, line) || !console.ExecuteLine(line))
        {
            return;
        }
    }
}

int RunHost(const Options& options, kestova::DescriptorOutputStream& output)
{
    Console console(output, stderr);
    // Written before anything else: a path that cannot be written shows at once, and no
    // report of an earlier invocation stays behind as if it were this one's.
    std::optional<JUnitReport> report;
    if (options.junit)
    {
        report.emplace(*options.junit, console);
        if (!report->Write())
        {
            return kOutputFailed;
        }
    }

    Host host;
    // Without a supervision option no handler is set, and every run is today's.
    std::optional<Supervisor> supervisor;
    if (options.supervision.enabled)
    {
        Supervisor::Settings settings;
        settings.supervision = options.supervision;
        settings.library = options.library;
        settings.modules = options.modules;
        settings.progress = options.supervision.progress && ::isatty(STDERR_FILENO) == 1;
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
                std::_Exit(128 + signal);
            });
        // The workers load while this process does.
        supervisor->Prestart();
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

    ExitStatusObserver exitStatus(console);
    ObserverFanOut observers;
    observers.Add(exitStatus);
    if (report)
    {
        observers.Add(*report);
    }
    host.SetRunObserver(&observers);
    ObserverReport supervisedReport(observers);
    if (supervisor)
    {
        supervisor->SetReport(&supervisedReport);
        console.SetTestCommandHandler(&*supervisor);
    }

    try
    {
        RunCommands(options, console, output);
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
    host.Stop();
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
    try
    {
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    }
    catch (const UsageError& error)
    {
        std::fprintf(stderr, "teluv-console: %s (see teluv-console --help)\n", error.what());
        return kUsageError;
    }
    if (options.help)
    {
        std::fputs(kUsage, stdout);
        return kSuccess;
    }
    if (options.version)
    {
        std::printf("teluv-console %s\n", TELUV_VERSION);
        return kSuccess;
    }

    // A closed pipe is reported by the write that meets it, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    kestova::DescriptorOutputStream output(STDOUT_FILENO);
    output.exceptions(std::ios_base::badbit);
    const int status = RunHost(options, output);
    // Nothing may throw from here on, also while the stream's last text is flushed.
    output.exceptions(std::ios_base::goodbit);
    return status;
}
