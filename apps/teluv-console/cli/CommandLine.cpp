#include "cli/CommandLine.h"

namespace TeluvConsole
{

const char* const kUsage =
    R"(Usage: teluv-console [--module PATH]... [-c COMMAND]... [--library PATH] [--junit FILE]
                     [--watch] [--color WHEN] [--durations N]

Loads the unit-testing library and the client test modules, installs their tests, and runs
console commands: each -c COMMAND in order, or else one per line of standard input.

Options:
  --module PATH   load a client test module; repeat for more, loaded in order
  -c COMMAND      run one console line, for example -c "test.run Math"; repeatable
  --library PATH  the unit-testing library to load (default: the one installed with
                  this program)
  --junit FILE    write a JUnit XML report of every test.run to FILE: one testsuite
                  per run, replaced whole after each run and at the end
  --watch         after the commands, reload the modules whenever their files are
                  rebuilt and repeat the last test.run; Ctrl-C ends the watch
  --color WHEN    colour failures red and a clean summary green: auto (the default:
                  when standard output is a terminal and NO_COLOR is unset), always
                  or never
  --durations N   after each run's summary, list its N slowest cases in milliseconds
  --help          show this text and exit
  --version       show the version and exit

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
        else
        {
            throw UsageError("unknown argument '" + argument + "'");
        }
    }
    return options;
}

} // namespace TeluvConsole
