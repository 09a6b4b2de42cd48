// teluv-console: a small host for the unit-testing library. It loads the library and the
// client test modules with the dynamic loader, installs their tests and runs console
// commands against them.
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "host/Host.h"
#include "report/ExitStatusReport.h"
#include "report/InProcessResults.h"
#include "report/JUnitReport.h"
#include "run/InProcessCommands.h"
#include "run/InProcessGuard.h"

#include <Teluv/ObserverFanOut.h>
#include <kestova/DescriptorOutputStream.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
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

void RunCommands(const Options& options, Console& console, kestova::UTF16OutputStream& output)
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
    std::string line;
    for (;;)
    {
        if (interactive)
        {
            output << "> ";
            output.flush();
        }
        if (InProcessGuard::StopSignal() != 0 || !std::getline(std::cin, line) ||
            InProcessGuard::StopSignal() != 0 || !console.ExecuteLine(line))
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
        if (!report->Open())
        {
            return kOutputFailed;
        }
    }

    Host host;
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

    ExitStatusReport exitStatus(console);
    InProcessResults results(output);
    InProcessGuard guard(console, output, results, report ? &*report : nullptr);
    // The guard first: it sees a stop before the report would call the run finished.
    results.Add(static_cast<RunReport&>(guard));
    results.Add(static_cast<CaseStartListener&>(guard));
    results.Add(exitStatus);
    if (report)
    {
        results.Add(static_cast<RunReport&>(*report));
        results.Add(static_cast<CaseStartListener&>(*report));
    }
    Teluv::ObserverFanOut observers;
    observers.Add(results);
    host.SetRunObserver(&observers);
    InProcessCommands commands(host, output, guard.Selector());
    console.SetTestCommandHandler(&commands);
    guard.Install();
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
