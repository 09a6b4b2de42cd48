#include "cli/CommandLine.h"

namespace TeluvConsole
{

const char* const kUsage =
    R"(Usage: teluv-console [--module PATH]... [-c COMMAND]... [--library PATH] [--junit FILE]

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
        else
        {
            throw UsageError("unknown argument '" + argument + "'");
        }
    }
    return options;
}

} // namespace TeluvConsole
