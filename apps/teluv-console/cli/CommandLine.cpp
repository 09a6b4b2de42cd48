#include "cli/CommandLine.h"

#include <sched.h>
#include <cstdlib>
#include <unistd.h>

namespace TeluvConsole
{

const char* const kUsage =
    R"(Usage: teluv-console [--module PATH]... [-c COMMAND]... [--library PATH] [--junit FILE]
                     [--filter PATTERNS] [--shard-index I --shard-count N] [--exact PATH]
                     [--watch] [--color WHEN] [--durations N]
                     [--jobs N] [--isolate] [--timeout SECS] [--retries N] [--no-progress]

Loads the unit-testing library and the client test modules, installs their tests, and runs
console commands: each -c COMMAND in order, or else one per line of standard input.

Options:
  --module PATH   load a client test module; repeat for more, loaded in order
  -c COMMAND      run one console line, for example -c "test.run Math"; repeatable
  --library PATH  the unit-testing library to load (default: the one installed with
                  this program)
  --junit FILE    write a JUnit XML report of every test.run to FILE: one testsuite
                  per run, kept current as cases finish (a FIFO or device: written
                  once at the end)
  --watch         after the commands, reload the modules whenever their files are
                  rebuilt and repeat the last test.run; Ctrl-C ends the watch
  --color WHEN    colour failures red and a clean summary green: auto (the default:
                  when standard output is a terminal and NO_COLOR is unset), always
                  or never
  --durations N   after each run's summary, list its N slowest cases in milliseconds

  --help          show this text and exit
  --version       show the version and exit

Selection (every test.run and test.list line):
  --filter PATTERNS   keep the cases whose path below the root matches: comma-separated
                      globs, * for any characters (dots too), ? for one, letters in any
                      case; a leading - excludes; repeatable
  --shard-index I     with --shard-count N: run shard I (0 to N-1); case k of the kept
  --shard-count N     cases, in tree order from 0, belongs to shard k mod N
  --list-shard        test.list shows the shard's cases too (default: every kept case)
  --exact PATH        keep only the case whose path below the root is PATH exactly, not
                      the cases below or beside it that a target path takes; repeatable
  --no-tests=MODE     a run or listing whose path (and filter) selects no test is warned
                      about on standard error; with error it also sets exit status 2;
                      ignore (the default) only warns

Supervised runs (every test.run in worker processes; test.list is unaffected):
  -j, --jobs N    run the cases in N worker processes; 0 or auto: the CPUs this
                  process may use
  --isolate       run every case in a fresh process of its own
  --timeout SECS  a case running longer (decimals allowed) gets SIGTERM, then SIGKILL,
                  and fails
  --retries N     run a failed case again, up to N more times, each in a fresh worker
  --no-progress   no progress line on a terminal's standard error

Environment (the Bazel test protocol; the options above and --junit win over it):
  TEST_TOTAL_SHARDS, TEST_SHARD_INDEX   the shard; TEST_SHARD_STATUS_FILE is then touched
  XML_OUTPUT_FILE           the --junit file when none is given
  TESTBRIDGE_TEST_ONLY      the path of test.list and test.run lines that give none;
                            without -c the console runs one "test.run" with it
  TEST_PREMATURE_EXIT_FILE  created at start, removed when the program ends normally
  TEST_TMPDIR               the cases' TMPDIR, unless TMPDIR is set

Console commands:
  test.list <test path>   list the tests the path selects (all for an empty path)
  test.run <test path>    run them
  module.list             the loaded modules in load order, with path and time
  module.load PATH        load one more module and install its tests
  module.unload PATH|NAME unload a module (the others are loaded again)
  module.reload [PATH|NAME]
                          end the tests, load the modules again from their
                          files and install them: rebuilt modules run new code
  help                    list the commands
  quit                    stop reading commands

Exit status: 0 when every command ran and no test failed; 1 when a run reported failed
tests; 2 for a usage error, an unknown command, a module that cannot be loaded, a
command that could not complete or, with --no-tests=error, a path that selects no test;
3 when standard output, the JUnit report or the shard status file could not be written.
)";

namespace
{

std::size_t Count(const std::string& name, const std::string& value)
{
    std::size_t result = 0;
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos)
    {
        throw UsageError(name + " needs a whole number, not '" + value + "'");
    }
    for (const char digit : value)
    {
        result = result * 10 + static_cast<std::size_t>(digit - '0');
    }
    return result;
}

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
        else if (TakeValue(arguments, index, "--filter", value))
        {
            options.selection.filters.push_back(value);
        }
        else if (TakeValue(arguments, index, "--exact", value))
        {
            if (value.empty())
            {
                throw UsageError("--exact needs a path");
            }
            options.selection.exact.push_back(value);
        }
        else if (TakeValue(arguments, index, "--shard-index", value))
        {
            options.selection.shardIndex = Count("--shard-index", value);
        }
        else if (TakeValue(arguments, index, "--shard-count", value))
        {
            options.selection.shardCount = Count("--shard-count", value);
        }
        else if (argument == "--list-shard")
        {
            options.selection.listShard = true;
        }
        else if (TakeValue(arguments, index, "--no-tests", value))
        {
            if (value != "error" && value != "ignore")
            {
                throw UsageError("--no-tests takes error or ignore, not '" + value + "'");
            }
            options.selection.noTestsError = value == "error";
        }
        else if (argument == "--watch")
        {
            options.watch = true;
        }
        else if (argument == "--color" || argument.rfind("--color=", 0) == 0)
        {
            // A bare --color means always, as in other tools; a value needs the '='.
            value = argument == "--color" ? "always" : argument.substr(8);
            if (value == "auto")
            {
                options.color = Options::Color::Auto;
            }
            else if (value == "always")
            {
                options.color = Options::Color::Always;
            }
            else if (value == "never")
            {
                options.color = Options::Color::Never;
            }
            else
            {
                throw UsageError("--color takes auto, always or never, not '" + value + "'");
            }
        }
        else if (TakeValue(arguments, index, "--durations", value))
        {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                value.size() > 9)
            {
                throw UsageError("--durations needs a number of cases, not '" + value + "'");
            }
            options.durations = std::stoul(value);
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
