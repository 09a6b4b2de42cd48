#include "cli/CommandLine.h"

#include <sched.h>
#include <cstdlib>
#include <unistd.h>

namespace TeluvConsole
{

const char* const kUsage =
    R"(Usage: teluv-console [--module PATH]... [-c COMMAND]... [--library PATH] [--junit FILE]
                     [--jobs N] [--isolate] [--timeout SECS] [--retries N] [--no-progress]

Loads the unit-testing library and the client test modules, installs their tests, and runs
console commands: each -c COMMAND in order, or else one per line of standard input.

Options:
  --module PATH   load a client test module; repeat for more, loaded in order
  -c COMMAND      run one console line, for example -c "test.run Math"; repeatable
  --library PATH  the unit-testing library to load (default: the one installed with
                  this program)
  --junit FILE    write a JUnit XML report of every test.run to FILE: one testsuite
                  per run, replaced whole after each run and at the end

Supervised runs (every test.run in worker processes; test.list is unaffected):
  -j, --jobs N    run the cases in N worker processes; 0 or auto: the CPUs this
                  process may use
  --isolate       run every case in a fresh process of its own
  --timeout SECS  a case running longer (decimals allowed) gets SIGTERM, then SIGKILL,
                  and fails
  --retries N     run a failed case again, up to N more times, each in a fresh worker
  --no-progress   no progress line on a terminal's standard error

  --help          show this text and exit
  --version       show the version and exit

Console commands:
  test.list <test path>   list the tests the path selects (all for an empty path)
  test.run <test path>    run them
  help                    list the commands
  quit                    stop reading commands

Exit status: 0 when every command ran and no test failed; 1 when a run reported failed
tests; 2 for a usage error, an unknown command, a module that cannot be loaded or a
command that could not complete; 3 when standard output or the JUnit report could not
be written.
)";

namespace
{

// "--name value" or "--name=value".
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& index,
               const std::string& name, std::string& value)
{
    const std::string& argument = arguments[index];
    if (argument == name)
    {
        if (index + 1 >= arguments.size())
        {
            throw UsageError(name + " needs a value");
        }
        value = arguments[++index];
        return true;
    }
    if (name.size() > 2 && argument.compare(0, name.size() + 1, name + "=") == 0)
    {
        value = argument.substr(name.size() + 1);
        return true;
    }
    return false;
}

// A whole decimal number, nothing before or after it.
bool ParseCount(const std::string& text, unsigned long& value)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    value = std::stoul(text);
    return true;
}

unsigned AvailableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
    {
        const int count = CPU_COUNT(&set);
        if (count > 0)
        {
            return static_cast<unsigned>(count);
        }
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

// True when the argument was one of the supervision options.
bool TakeSupervisionOption(const std::vector<std::string>& arguments, std::size_t& index,
                           Options::Supervision& supervision)
{
    const std::string& argument = arguments[index];
    std::string value;
    if (argument == "--isolate")
    {
        supervision.isolate = true;
    }
    else if (argument == "--no-progress")
    {
        supervision.progress = false;
        return true; // alone it asks for no supervision
    }
    else if (TakeValue(arguments, index, "--jobs", value) ||
             TakeValue(arguments, index, "-j", value))
    {
        unsigned long jobs = 0;
        if (value == "auto")
        {
            jobs = 0;
        }
        else if (!ParseCount(value, jobs) || jobs > 4096)
        {
            throw UsageError("--jobs needs a number of processes from 0 to 4096 or 'auto', not '" +
                             value + "'");
        }
        supervision.jobs = jobs == 0 ? AvailableProcessors() : static_cast<unsigned>(jobs);
    }
    else if (TakeValue(arguments, index, "--timeout", value))
    {
        char* end = nullptr;
        const double seconds = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
        if (value.empty() || end == nullptr || *end != '\0' ||
            value.find_first_not_of("0123456789.") != std::string::npos || !(seconds > 0) ||
            seconds > 1e6)
        {
            throw UsageError("--timeout needs a number of seconds greater than 0, not '" +
                             value + "'");
        }
        supervision.timeoutSeconds = seconds;
    }
    else if (TakeValue(arguments, index, "--retries", value))
    {
        unsigned long retries = 0;
        if (!ParseCount(value, retries) || retries > 1000)
        {
            throw UsageError("--retries needs a number from 0 to 1000, not '" + value + "'");
        }
        supervision.retries = static_cast<unsigned>(retries);
    }
    else
    {
        return false;
    }
    supervision.enabled = true;
    return true;
}

} // namespace

Options ParseCommandLine(const std::vector<std::string>& arguments)
{
    Options options;
    for (std::size_t index = 0; index < arguments.size(); ++index)
    {
        const std::string& argument = arguments[index];
        std::string value;
        if (argument == "--help" || argument == "-h")
        {
            options.help = true;
        }
        else if (argument == "--version")
        {
            options.version = true;
        }
        else if (TakeValue(arguments, index, "--module", value))
        {
            if (value.empty())
            {
                throw UsageError("--module needs a path");
            }
            options.modules.push_back(value);
        }
        else if (TakeValue(arguments, index, "-c", value))
        {
            options.commands.push_back(value);
        }
        else if (TakeValue(arguments, index, "--library", value))
        {
            options.library = value;
        }
        else if (TakeValue(arguments, index, "--junit", value))
        {
            if (value.empty())
            {
                throw UsageError("--junit needs a path");
            }
            options.junit = value;
        }
        else if (TakeSupervisionOption(arguments, index, options.supervision))
        {
        }
        else
        {
            throw UsageError("unknown argument '" + argument + "'");
        }
    }
    return options;
}

} // namespace TeluvConsole
