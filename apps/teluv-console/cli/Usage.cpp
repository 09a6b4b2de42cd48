/*
 * Builds two texts from the option table: the --help output and the Markdown tables of the
 * options. Both walk the rows in table order and start a new heading when the section changes.
 * Usage wraps each help paragraph into a column between a fixed head and tail, while
 * OptionsMarkdown makes one table row per option and leaves the line breaking to the Markdown
 * reader.
 */
#include "cli/OptionTable.h"

#include <sstream>

namespace TeluvConsole
{
namespace
{

// "--name" or "-n" with its value after it.
std::string Synopsis(const Option& option, const char* name)
{
    std::string text = name;
    if (option.value != nullptr)
    {
        // A value that may be left out stands in brackets: "--name [VALUE]" against "--name
        // VALUE".
        text += option.bareValue != nullptr ? std::string(" [") + option.value + "]"
                                            : std::string(" ") + option.value;
    }
    return text;
}

// The short form comes first, as in "-n VALUE, --name VALUE". It gets no brackets even when the
// value is optional.
std::string Names(const Option& option, const char* separator)
{
    std::string names;
    if (option.shortName != nullptr)
    {
        names = (option.value != nullptr ? std::string(option.shortName) + " " + option.value
                                         : std::string(option.shortName)) +
                separator;
    }
    return names + Synopsis(option, option.name);
}

// The help paragraph in lines of at most `width` columns, each after `indent` columns;
// `first` is what the first line begins with (the option's names).
std::string Wrapped(const std::string& first, const std::string& text, std::size_t indent,
                    std::size_t width)
{
    std::string result = first;
    std::size_t column = first.size();
    // At least two spaces must separate the names from the help. With an indent of 24, names of 22
    // columns share the line with it; 23 columns put the help on the next line.
    if (column + 2 > indent)
    {
        result += '\n';
        column = 0;
    }
    std::istringstream words(text);
    std::string word;
    bool lineStarted = false;
    while (words >> word)
    {
        // The 1 is the space before the word: at column 88 with a width of 92, a word of three
        // letters still fits and one of four starts a new line. A word too long for any line is
        // written whole on its own.
        if (lineStarted && column + 1 + word.size() > width)
        {
            result += '\n';
            column = 0;
            lineStarted = false;
        }
        if (!lineStarted)
        {
            // `column` cannot exceed `indent` here, so the subtraction does not wrap: it is 0
            // after a line break, or else the length of names that passed the check above.
            result.append(indent - column, ' ');
            column = indent;
        }
        else
        {
            result += ' ';
            ++column;
        }
        result += word;
        column += word.size();
        lineStarted = true;
    }
    return result + '\n';
}

// The help paragraph for Markdown: options and commands in it set as code.
std::string Marked(const std::string& help)
{
    std::string text;
    std::istringstream words(help);
    std::string word;
    while (words >> word)
    {
        // Trailing punctuation stays outside the code marks: "--name," becomes "`--name`,". For a
        // word of nothing but punctuation, npos + 1 is 0, so `core` is empty and the word is kept
        // as it is.
        const std::size_t end = word.find_last_not_of(",;:.)");
        const std::string core = word.substr(0, end + 1);
        const bool code = core.rfind("--", 0) == 0 || core.rfind("test.", 0) == 0 ||
                          core == "-c" || core == "*" || core == "?" || core == "-";
        text += (text.empty() ? "" : " ") +
                (code ? "`" + core + "`" + word.substr(end + 1) : word);
    }
    return text;
}

const char* const kUsageHead =
    R"(Usage: teluv-console [--module PATH]... [-c COMMAND]... [OPTION]...

Loads the unit-testing library and the client test modules, installs their tests, and runs
console commands: each -c COMMAND in order, or else one per line of standard input. An
option that takes a value is given as --name VALUE or --name=VALUE.
)";

// The raw string begins with a line feed, which leaves an empty line after the last option.
const char* const kUsageTail =
    R"(
Environment (the Bazel test protocol; the options above and --junit win over it):
  TEST_TOTAL_SHARDS, TEST_SHARD_INDEX   the shard; TEST_SHARD_STATUS_FILE is then touched
  XML_OUTPUT_FILE           the --junit file when none is given
  TESTBRIDGE_TEST_ONLY      the path of test.list and test.run lines that give none;
                            without -c the console runs one "test.run" with it
  TEST_PREMATURE_EXIT_FILE  created at start, removed when the program ends normally
  TEST_TMPDIR               the cases' TMPDIR, unless TMPDIR is set
  XDG_STATE_HOME, HOME      where the run history is kept unless --history is given

Console commands:
  test.list <test path>   list the tests the path selects (all for an empty path)
                          with their tags; test.list --format json <path>: as JSON
  test.run <test path>    run them
  module.list             the loaded modules in load order, with path and time
  module.load PATH        load one more module and install its tests
  module.unload PATH|NAME unload a module (the others are loaded again)
  module.reload [PATH|NAME]
                          end the tests, load the modules again from their
                          files and install them: rebuilt modules run new code
  history.show [PATH]     the recorded runs of the cases at or below PATH
  help                    list the commands
  quit                    stop reading commands

Exit status: 0 when every command ran and no test failed; 1 when a run reported failed
tests; 2 for a usage error, an unknown command, a module that cannot be loaded, a
command that could not complete or, with --no-tests=error, a path that selects no test;
3 when standard output, a report or the shard status file could not be written.
)";

} // namespace

std::string Usage()
{
    std::string text = kUsageHead;
    const char* section = nullptr;
    for (const Option& option : OptionTable())
    {
        // The pointers are compared, not the texts: rows share a heading only while their
        // `section` is the same pointer as in the row before.
        if (option.section != section)
        {
            section = option.section;
            text += std::string("\n") + section + ":\n";
        }
        // The help starts at column 24 and lines end by column 92, unless a single word is longer.
        text += Wrapped("  " + Names(option, ", "), option.help, 24, 92);
    }
    return text + kUsageTail;
}

std::string OptionsMarkdown()
{
    std::string text;
    const char* section = nullptr;
    for (const Option& option : OptionTable())
    {
        if (option.section != section)
        {
            section = option.section;
            // The first section gets no empty line before it. Each section opens a table of its
            // own, so the column heads are repeated.
            text += std::string(section == OptionTable().front().section ? "" : "\n") + "### " + section +
                    "\n\n| Option | What it does |\n| --- | --- |\n";
        }
        std::string names = "`" + Synopsis(option, option.name) + "`";
        if (option.shortName != nullptr)
        {
            names += ", `" + std::string(option.shortName) +
                     (option.value != nullptr ? std::string(" ") + option.value : "") + "`";
        }
        // The full stop is added here, so a help text in the table should not end with one. `docs`
        // is appended unchanged, without Marked, and so has to bring its own Markdown and
        // punctuation.
        text += "| " + names + " | " + Marked(option.help) + "." +
                (option.docs != nullptr ? std::string(" ") + option.docs : "") + " |\n";
    }
    return text;
}

} // namespace TeluvConsole
