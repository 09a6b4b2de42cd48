// The console's options table: both spellings of a value, the defaults a bare option takes,
// the errors, and docs/console.md against the table and the commands the console knows.
#include "cli/CommandLine.h"

#include "Support/Process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using TeluvConsole::Options;
using TeluvConsole::ParseCommandLine;
using TeluvConsole::UsageError;
using Arguments = std::vector<std::string>;

// Every field the options set, so that two parses can be compared whole.
std::string Described(const Options& options)
{
    std::ostringstream out;
    // Each value gets its own brackets, so {"a", "b"} prints as [a][b] and cannot pass for the
    // single value "a b"; an empty list leaves nothing after the equals sign.
    const auto list = [&](const char* name, const std::vector<std::string>& values)
    {
        out << name << '=';
        for (const std::string& value : values)
        {
            out << '[' << value << ']';
        }
        out << ' ';
    };
    list("modules", options.modules);
    list("commands", options.commands);
    list("filters", options.selection.filters);
    list("exact", options.selection.exact);
    // An unset optional prints as "-" or 99, so a case that sets one of those very values would
    // look the same as one that leaves it unset. A field left out of this text is invisible to
    // every comparison made through it, so a new option needs its field added here.
    out << "library=" << options.library.value_or("-") << " junit=" << options.junit.value_or("-")
        << " shard=" << options.selection.shardIndex.value_or(99) << '/'
        << options.selection.shardCount.value_or(99) << " listShard=" << options.selection.listShard
        << " noTestsError=" << options.selection.noTestsError << " help=" << options.help
        << " version=" << options.version << " watch=" << options.watch
        << " color=" << static_cast<int>(options.color) << " durations=" << options.durations
        << " supervised=" << options.supervision.enabled << " jobs=" << options.supervision.jobs
        << " isolate=" << options.supervision.isolate
        << " timeout=" << options.supervision.timeoutSeconds
        << " retries=" << options.supervision.retries
        << " progress=" << options.supervision.progress;
    return out.str();
}

// One option that takes a value. The value has to differ from the option's default, because the
// test also expects the parse to differ from untouched Options.
struct ValueCase
{
    std::string name;
    std::string value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValueCase.
void PrintTo(const ValueCase& option, std::ostream* out)
{
    *out << option.name << ' ' << option.value;
}

class ValueOptionTest : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(ValueOptionTest, TakesTheValueAfterItOrAfterAnEqualsSign)
{
    const auto& [name, value] = GetParam();
    const std::string spaced = Described(ParseCommandLine({name, value}));
    EXPECT_EQ(spaced, Described(ParseCommandLine({name + "=" + value})));
    // Without this, a parser that accepted both spellings and stored neither would pass, since the
    // two descriptions would still be equal.
    EXPECT_NE(spaced, Described(Options{}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryValueOption, ValueOptionTest,
    ::testing::Values(ValueCase{"--module", "m.so"}, ValueCase{"--library", "lib.so"},
                      ValueCase{"--junit", "r.xml"}, ValueCase{"--color", "never"},
                      ValueCase{"--color", "always"}, ValueCase{"--durations", "3"},
                      ValueCase{"--filter", "A*"}, ValueCase{"--shard-index", "1"},
                      ValueCase{"--shard-count", "2"}, ValueCase{"--exact", "A.B"},
                      ValueCase{"--no-tests", "error"}, ValueCase{"--jobs", "3"},
                      ValueCase{"--timeout", "1.5"}, ValueCase{"--retries", "2"}),
    [](const ::testing::TestParamInfo<ValueCase>& info)
    {
        // GoogleTest needs a unique name for each case, made of letters, digits and underscores.
        // The value is part of it because --color is listed twice: "--color" with "never" becomes
        // __color_never, and "--timeout" with "1.5" becomes __timeout_1_5.
        std::string name;
        for (const char c : info.param.name + "_" + info.param.value)
        {
            // The cast matters because std::isalnum is undefined for a negative char.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(CommandLine, ShortNamesTakeTheNextArgumentOnly)
{
    // The argument after -c is its value even when it starts with dashes and looks like an option.
    EXPECT_EQ(ParseCommandLine({"-c", "--x"}).commands, Arguments{"--x"});
    EXPECT_EQ(ParseCommandLine({"-j", "4"}).supervision.jobs, 4u);
    EXPECT_TRUE(ParseCommandLine({"-h"}).help);
}

// The value of --color is optional, so the parser must decide whether the next argument belongs to
// it: "auto" is taken, while "--module" is left to be parsed as an option of its own. The error
// cases below show the same for "blue", which is reported as an unknown argument.
TEST(CommandLine, ABareColorIsAlwaysAndLeavesTheNextOptionAlone)
{
    const Options bare = ParseCommandLine({"--color", "--module", "m.so"});
    EXPECT_EQ(bare.color, Options::Color::Always);
    EXPECT_EQ(bare.modules, Arguments{"m.so"});
    EXPECT_EQ(ParseCommandLine({"--color"}).color, Options::Color::Always);
    EXPECT_EQ(ParseCommandLine({"--color", "auto"}).color, Options::Color::Auto);
}

TEST(CommandLine, RepeatedOptionsAccumulateInTheOrderGiven)
{
    const Options options = ParseCommandLine({"-c", "one", "--module", "a.so", "-c", "two",
                                              "--module=b.so", "--filter", "x", "--filter=y"});
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the comma
    // inside the braces.
    EXPECT_EQ(options.commands, (Arguments{"one", "two"}));
    EXPECT_EQ(options.modules, (Arguments{"a.so", "b.so"}));
    EXPECT_EQ(options.selection.filters, (Arguments{"x", "y"}));
}

// The arguments must not be empty, since the first one names the case when it is wrongly accepted.
// The message is the whole text of the error, not a part of it.
struct ErrorCase
{
    Arguments arguments;
    std::string message;
};

TEST(CommandLine, BadArgumentsAreNamedInTheError)
{
    // A missing value and an empty one are told apart: "--module" alone needs a value, while
    // "--module=" has one that is not a path. Short names and flags such as --watch do not take
    // the equals form at all, so there the whole argument is unknown.
    const ErrorCase cases[] = {
        {{"--bogus"}, "unknown argument '--bogus'"},
        {{"-c"}, "-c needs a value"},
        {{"-j"}, "-j needs a value"},
        {{"-j=3"}, "unknown argument '-j=3'"},
        {{"--watch=yes"}, "unknown argument '--watch=yes'"},
        {{"--module"}, "--module needs a value"},
        {{"--module="}, "--module needs a path"},
        {{"--exact", ""}, "--exact needs a path"},
        {{"--color=blue"}, "--color takes auto, always or never, not 'blue'"},
        {{"--color", "blue"}, "unknown argument 'blue'"},
        {{"--durations", "x"}, "--durations needs a number of cases, not 'x'"},
        {{"--no-tests", "maybe"}, "--no-tests takes error or ignore, not 'maybe'"},
        {{"--shard-count=-1"}, "--shard-count needs a whole number, not '-1'"},
    };
    for (const auto& [arguments, message] : cases)
    {
        try
        {
            ParseCommandLine(arguments);
            // This does not stop the test, so the remaining cases are still tried.
            ADD_FAILURE() << arguments[0] << " was accepted";
        }
        catch (const UsageError& error)
        {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(CommandLine, HelpShowsEveryOptionOfTheTable)
{
    const std::string usage = TeluvConsole::Usage();
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(usage.rfind("Usage: teluv-console [--module PATH]... [-c COMMAND]...", 0), 0u);
    // The leading newline ties each text to the start of a line, so a mention inside a description
    // does not count.
    for (const char* line : {"\n  --color [WHEN]        colour failures red", "\n  -j N, --jobs N ",
                             "\n  -h, --help ", "\nSelection (every test.run and test.list line):\n"})
    {
        EXPECT_NE(usage.find(line), std::string::npos) << line;
    }
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);)
    {
        EXPECT_LE(line.size(), 92u) << line;
    }
}

// A file that cannot be opened gives an empty string rather than an error, so each caller asserts
// on the content before relying on it.
std::string ConsoleDocs()
{
    std::ifstream file(TELUV_SOURCE_DIR "/docs/console.md");
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Each command that help lists has its row in the docs' table of commands.
TEST(CommandLine, TheConsoleDocsShowEveryCommand)
{
    const std::string docs = ConsoleDocs();
    const std::size_t table = docs.find("| Command | What it does |");
    ASSERT_NE(table, std::string::npos) << "no table of commands in docs/console.md";
    // The table ends at the first blank line. If none follows, the length is far too large and
    // substr stops at the end of the text.
    const std::string rows = docs.substr(table, docs.find("\n\n", table) - table);
    const TeluvTesting::ProcessResult help = TeluvTesting::RunProcess(TELUV_CONSOLE, {"-c", "help"});
    std::istringstream lines(help.out);
    std::size_t commands = 0;
    for (std::string line; std::getline(lines, line);)
    {
        // Commands are the lines indented by two spaces; headings and other text are passed over.
        if (line.rfind("  ", 0) != 0)
        {
            continue;
        }
        // The name runs from the third character to the next space: in "  test.run PATH" the space
        // is at 10, which gives 8 characters, "test.run". With no space the rest of the line is
        // taken.
        const std::string name = line.substr(2, line.find_first_of(" ", 2) - 2);
        ++commands;
        // No closing backtick is looked for, so a row may show arguments after the name.
        EXPECT_NE(rows.find("| `" + name), std::string::npos)
            << "docs/console.md has no row for " << name;
    }
    // If help printed nothing or changed its indentation, the loop would check nothing and pass;
    // this makes that a failure.
    EXPECT_GT(commands, 0u) << help.out;
}

// The options section of docs/console.md is the table's: when they differ, the failure
// shows the section to put between the markers.
TEST(CommandLine, TheConsoleDocsShowTheTable)
{
    const std::string text = ConsoleDocs();
    ASSERT_FALSE(text.empty()) << "cannot read docs/console.md";
    // Both markers include their newline, so the section starts on the line after the first one
    // and ends with the newline before the second.
    const std::string begin = "<!-- options: made from the table in cli/CommandLine.cpp -->\n";
    const std::string end = "<!-- end of options -->\n";
    const std::size_t from = text.find(begin);
    const std::size_t to = text.find(end);
    ASSERT_NE(from, std::string::npos) << "no '" << begin << "' in docs/console.md";
    ASSERT_NE(to, std::string::npos) << "no '" << end << "' in docs/console.md";
    const std::string section = text.substr(from + begin.size(), to - from - begin.size());
    EXPECT_EQ(section, TeluvConsole::OptionsMarkdown())
        << "docs/console.md should have between its markers:\n"
        << TeluvConsole::OptionsMarkdown();
}

} // namespace
