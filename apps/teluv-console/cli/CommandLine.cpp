/*
 * Turns the program's arguments into an Options value by looking each one up in a single table.
 * ParseCommandLine matches an argument to a row, takes the value from the same argument, the next
 * one or the row's default, and hands it to the row's apply function. That function stores it, in
 * many rows after a check by one of the small helpers above the table, and throws UsageError for
 * text it refuses. Arguments are applied in the order given, so a repeated option either adds to a
 * list or replaces what the earlier one stored. OptionTable exposes the same rows to other code.
 */
#include "cli/CommandLine.h"
#include "cli/OptionTable.h"

#include <sched.h>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace TeluvConsole
{

namespace
{

// Accepts digits alone and throws UsageError, naming the option, for empty text, a sign, a space
// or a fraction. Zero passes, so a caller that needs at least one must test for it, as Positive
// does.
std::size_t Count(const std::string& name, const std::string& value)
{
    std::size_t result = 0;
    // Eighteen digits reach at most 999999999999999999, which a 64-bit size_t holds, so the loop
    // below needs no overflow check there. The limit counts leading zeros too.
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos)
    {
        throw UsageError(name + " needs a whole number, not '" + value + "'");
    }
    for (const char digit : value)
    {
        // Each step moves the earlier digits up one place: "407" goes 4, 40, 407. The digit check
        // above is what keeps the subtraction within 0 to 9.
        result = result * 10 + static_cast<std::size_t>(digit - '0');
    }
    return result;
}

// A whole decimal number, nothing before or after it.
bool ParseCount(const std::string& text, unsigned long& value)
{
    // Nine digits stay below 2^32, so even a 32-bit unsigned long holds the number and stoul finds
    // neither a bad format nor an overflow to throw for. On false, value keeps what the caller put
    // in it, and the caller words its own error.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    value = std::stoul(text);
    return true;
}

// Prefers the CPUs this process may be scheduled on to those the machine has: a process pinned to
// 2 of 16 CPUs gets 2. The result is at least 1, so it can serve directly as a number of workers.
unsigned AvailableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A pid of 0 asks about the calling thread. The call can fail, for example when the kernel's
    // CPU mask is larger than cpu_set_t, and the count of online processors below then takes over.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
    {
        const int count = CPU_COUNT(&set);
        if (count > 0)
        {
            return static_cast<unsigned>(count);
        }
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf reports failure as -1, which would become a huge number if it were cast to unsigned
    // unchecked.
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

// Returns the very string it was given, so the check can wrap the value where it is stored. The
// reference lives only as long as the caller's value; the rows below copy it into Options at once.
const std::string& NonEmpty(const std::string& name, const std::string& value, const char* what)
{
    if (value.empty())
    {
        throw UsageError(name + " needs " + what);
    }
    return value;
}

// Matches whole words in lower case only. A bare --color needs no case here, because
// ParseCommandLine has already replaced the absent value with the row's "always".
Options::Color ColorFrom(const std::string& value)
{
    if (value == "auto")
    {
        return Options::Color::Auto;
    }
    if (value == "always")
    {
        return Options::Color::Always;
    }
    if (value == "never")
    {
        return Options::Color::Never;
    }
    throw UsageError("--color takes auto, always or never, not '" + value + "'");
}

// --order's words, in the order the help names them: a new order is one more row.
const std::pair<const char*, Options::Order> kOrders[] = {
    {"decl", Options::Order::Declared},
    {"rand", Options::Order::Random},
    {"longest-first", Options::Order::LongestFirst},
};

Options::Order OrderFrom(const std::string& name, const std::string& value)
{
    // The words passed over are collected during the search, so by the time the loop ends without
    // a match the error can list every row of kOrders: "decl, rand, longest-first". A new row
    // therefore shows up in the message by itself.
    std::string words;
    for (const auto& [word, order] : kOrders)
    {
        if (value == word)
        {
            return order;
        }
        words += (words.empty() ? "" : ", ") + std::string(word);
    }
    throw UsageError(name + " takes one of " + words + ", not '" + value + "'");
}

// At least one: a number of passes or of failures.
std::size_t Positive(const std::string& name, const std::string& value, const char* what)
{
    // Count has already refused text that is not a number, so only zero is left to reject, with a
    // message that says what is being counted.
    const std::size_t count = Count(name, value);
    if (count == 0)
    {
        throw UsageError(name + " needs at least 1 " + what);
    }
    return count;
}

// The headings the options are shown under, in --help and in docs/console.md.
constexpr const char* kGeneral = "General options";
constexpr const char* kSelection = "Selection (every test.run and test.list line)";
constexpr const char* kHistory = "Run history (every test.run is recorded; history.show reads it)";
constexpr const char* kRunControl = "Order, repetition and early stops (every test.run)";
constexpr const char* kSupervision = "Supervised runs (every test.run in worker processes; "
                                     "test.list is unaffected)";

// The one list of options: parsing, --help and the options section of docs/console.md all
// come from it (OptionsTableTest fails when the docs and the table differ, and prints the
// section to paste). To add an option: add its field to Options (cli/CommandLine.h) and one
// row here, in the section it is shown under (the fields of a row: cli/OptionTable.h). A
// value is given as "--name value" or "--name=value" (a short name takes only the first);
// `apply` gets the name as typed and the value, stores it and throws UsageError for a bad
// one. `choices`, for an option whose value may be left out (`bareValue` is then what the
// name alone means), lists the words the next argument must be to count as its value.
const Option kOptions[] = {
    {kGeneral, "--module", nullptr, "PATH",
     "load a client test module; repeat for more, loaded in order", nullptr,
     [](Options& o, const std::string& n, const std::string& v)
     { o.modules.push_back(NonEmpty(n, v, "a path")); }},
    {kGeneral, "-c", nullptr, "COMMAND",
     "run one console line (for example \"test.run Math\"); repeatable", "With `-c`, "
     "standard input is not read.",
     [](Options& o, const std::string&, const std::string& v) { o.commands.push_back(v); }},
    {kGeneral, "--library", nullptr, "PATH",
     "the unit-testing library to load (default: the one installed with this program)",
     nullptr, [](Options& o, const std::string&, const std::string& v) { o.library = v; }},
    {kGeneral, "--junit", nullptr, "FILE",
     "write a JUnit XML report of every test.run to FILE: one testsuite per run, kept current "
     "as cases finish (a FIFO or device: written once at the end)",
     "See [ci-reports.md](ci-reports.md).",
     [](Options& o, const std::string& n, const std::string& v)
     { o.junit = NonEmpty(n, v, "a path"); }},
    {kGeneral, "--report", nullptr, "FORMAT[:FILE]",
     "also write a report of every test.run in FORMAT: json, tap, sonarqube, teamcity, github "
     "or html; FILE - or none is standard output (json, tap, sonarqube and html there move the "
     "transcript to standard error); repeatable",
     "See [ci-reports.md](ci-reports.md).",
     [](Options& o, const std::string&, const std::string& v)
     {
         // An empty result means the text did not parse as a request; the message quotes the whole
         // value, since the format and the file arrive as one string.
         const std::optional<ReportRequest> request = ParseReportRequest(v);
         if (!request)
         {
             throw UsageError("--report takes FORMAT or FORMAT:FILE with FORMAT json, tap, "
                              "sonarqube, teamcity, github or html, not '" + v + "'");
         }
         // Lines of teamcity and github mix with the transcript; a document needs the
         // stream to itself.
         for (const ReportRequest& other : o.reports)
         {
             // Two reports may share standard output only when both formats are written as lines.
             // For example teamcity with github passes, while json with github is refused in
             // whichever order they are given. A report that goes to a file conflicts with
             // nothing.
             if (request->ToStandardOutput() && other.ToStandardOutput() &&
                 !(NameOf(request->format).lines && NameOf(other.format).lines))
             {
                 // The message quotes the new request as typed and names the earlier report by its
                 // format, so the user sees both sides of the conflict.
                 throw UsageError("--report " + v + ": standard output already takes the " +
                                  std::string(NameOf(other.format).name) + " report");
             }
         }
         // Added only after it was compared with each earlier request, so no two entries of the
         // list ever compete for standard output.
         o.reports.push_back(*request);
     }},
    {kGeneral, "--watch", nullptr, nullptr,
     "after the commands, reload the modules whenever their files are rebuilt and repeat the "
     "last test.run; Ctrl-C ends the watch",
     "See [Watching](#watching).",
     [](Options& o, const std::string&, const std::string&) { o.watch = true; }},
    {kGeneral, "--color", nullptr, "WHEN",
     "colour failures red and a clean summary green: auto (the default: when standard output "
     "is a terminal and NO_COLOR is unset), always or never; --color alone is always",
     "See [Colour](#colour-and-control-characters).",
     [](Options& o, const std::string&, const std::string& v) { o.color = ColorFrom(v); },
     "always", {"auto", "always", "never"}},
    {kGeneral, "--brief", nullptr, nullptr,
     "a run writes no \"Running: \" line and no log for a case that passes or is skipped: "
     "only the heading, the lines of each failed case and the summary",
     "See [Brief runs](#brief-runs).",
     [](Options& o, const std::string&, const std::string&) { o.brief = true; }},
    {kGeneral, "--durations", nullptr, "N",
     "after each run's summary, list its N slowest cases in milliseconds",
     "See [Durations](#durations).",
     [](Options& o, const std::string&, const std::string& v)
     {
         // ParseCount is used instead of Count so that the message can speak of cases. Zero is
         // accepted and equals the field's default.
         unsigned long count = 0;
         if (!ParseCount(v, count))
         {
             throw UsageError("--durations needs a number of cases, not '" + v + "'");
         }
         o.durations = count;
     }},
    {kGeneral, "--slow-after", nullptr, "SECS",
     "name a case on standard error while it runs longer than SECS, and again "
     "each time its time doubles (default: 5 when standard error is a terminal, else never; "
     "0: never)",
     "See [Slow cases](#slow-cases).",
     [](Options& o, const std::string&, const std::string& v)
     {
         char* end = nullptr;
         // strtod is not called for empty text, so end is then still null. The -1.0 is only a
         // placeholder: the test below throws for an empty value before it could be stored.
         const double seconds = v.empty() ? -1.0 : std::strtod(v.c_str(), &end);
         // The order matters: v.empty() comes first so that a null end is not read. A character
         // left over after the number rejects "1.2.3", and the allowed characters shut out what
         // strtod itself would take, such as "-1", " 5", "1e3", "0x10", "inf" and "nan". The upper
         // limit is a million seconds.
         if (v.empty() || *end != '\0' ||
             v.find_first_not_of("0123456789.") != std::string::npos || seconds > 1e6)
         {
             throw UsageError("--slow-after needs a number of seconds, not '" + v + "'");
         }
         // Zero is stored as a value of its own, distinct from an unset optional: zero asks for no
         // messages, while unset leaves the default to be chosen later.
         o.slowAfterSeconds = seconds;
     }},
    {kGeneral, "--break", nullptr, nullptr,
     "when a debugger is attached, stop in it (SIGTRAP) at each failed check of a run in this "
     "process; without one a warning says so and the run is unchanged",
     "See [Debugging](#debugging-a-failed-check).",
     [](Options& o, const std::string&, const std::string&) { o.breakOnFailure = true; }},
    {kGeneral, "--help", "-h", nullptr, "show this text and exit", nullptr,
     [](Options& o, const std::string&, const std::string&) { o.help = true; }},
    {kGeneral, "--version", nullptr, nullptr, "show the version and exit", nullptr,
     [](Options& o, const std::string&, const std::string&) { o.version = true; }},

    {kSelection, "--filter", nullptr, "PATTERNS",
     "keep the cases whose path below the root matches: comma-separated globs, * for any "
     "characters (dots too), ? for one, letters in any case; [tag] keeps tagged cases, "
     "[a][b] those with both; a leading - excludes; repeatable",
     "Path patterns and tag patterns each narrow: `Net.*,[slow]` keeps the slow cases of "
     "`Net`. See [writing-tests.md](writing-tests.md#tags).",
     [](Options& o, const std::string&, const std::string& v)
     { o.selection.filters.push_back(v); }},
    {kSelection, "--shard-index", nullptr, "I",
     "with --shard-count N: run shard I (0 to N-1); case k of the kept cases, in tree order "
     "from 0, belongs to shard k mod N",
     nullptr,
     [](Options& o, const std::string& n, const std::string& v)
     { o.selection.shardIndex = Count(n, v); }},
    {kSelection, "--shard-count", nullptr, "N", "the number of shards (see --shard-index)",
     nullptr,
     [](Options& o, const std::string& n, const std::string& v)
     { o.selection.shardCount = Count(n, v); }},
    {kSelection, "--shard", nullptr, "auto",
     "take the shard from the CI system's variables: GitLab, CircleCI, Buildkite, a "
     "Kubernetes indexed Job (with --shard-count) or GoogleTest's; --shard-index and "
     "--shard-count win",
     "See [scale-out.md](scale-out.md#ci-systems).",
     [](Options& o, const std::string& n, const std::string& v)
     {
         // The option takes a value although only one word is valid, so any other word is an error
         // rather than being ignored.
         if (v != "auto")
         {
             throw UsageError(n + " takes auto, not '" + v + "'");
         }
         // Only the wish is recorded. No environment variable is read during parsing, and an index
         // or count given by its own option keeps its place in Options, before or after this one.
         o.selection.shardAuto = true;
     }},
    {kSelection, "--shard-by", nullptr, "HOW",
     "count (the default): case k of the kept cases goes to shard k mod N; time: the shards "
     "get about equal expected time, from --durations-from or the run history",
     "See [scale-out.md](scale-out.md#shards-by-time).",
     [](Options& o, const std::string& n, const std::string& v)
     {
         // Both words are checked before the flag is set; without this, a misspelt "tiem" would
         // quietly mean count.
         if (v != "count" && v != "time")
         {
             throw UsageError(n + " takes count or time, not '" + v + "'");
         }
         // Assigned rather than only switched on, so a later "--shard-by count" undoes an earlier
         // "--shard-by time".
         o.selection.shardByTime = v == "time";
     }},
    {kSelection, "--durations-from", nullptr, "FILE",
     "the durations for --shard-by time and --order longest-first: a JUnit XML file of an earlier run, a directory of "
     "them, or a run history database; repeatable",
     nullptr,
     [](Options& o, const std::string& n, const std::string& v)
     { o.selection.durationsFrom.push_back(NonEmpty(n, v, "a path")); }},
    {kSelection, "--list-shard", nullptr, nullptr,
     "test.list shows the shard's cases too (default: every kept case)", nullptr,
     [](Options& o, const std::string&, const std::string&) { o.selection.listShard = true; }},
    {kSelection, "--list-format", nullptr, "FORMAT",
     "what every test.list writes: text (the default) or json, each case with its path, "
     "suite, file, line, tags and disabled flag; a line may choose its own with --format",
     "See [Listing as JSON](#listing-as-json).",
     [](Options& o, const std::string& n, const std::string& v)
     {
         // Like the other two-word options, this one refuses an unknown word here, because the
         // comparison below would turn it into text.
         if (v != "text" && v != "json")
         {
             throw UsageError(n + " takes text or json, not '" + v + "'");
         }
         o.selection.listJson = v == "json";
     }},
    {kSelection, "--exact", nullptr, "PATH",
     "keep only the case whose path below the root is PATH exactly, not the cases below or "
     "beside it that a target path takes; repeatable",
     nullptr,
     [](Options& o, const std::string& n, const std::string& v)
     { o.selection.exact.push_back(NonEmpty(n, v, "a path")); }},
    {kSelection, "--no-tests", nullptr, "MODE",
     "a run or listing whose path (and filter) selects no test is warned about on standard "
     "error; with error it also sets exit status 2; ignore (the default) only warns",
     nullptr,
     [](Options& o, const std::string&, const std::string& v)
     {
         if (v != "error" && v != "ignore")
         {
             throw UsageError("--no-tests takes error or ignore, not '" + v + "'");
         }
         // "ignore" sets the flag back to false, so the last --no-tests on the line decides.
         o.selection.noTestsError = v == "error";
     }},

    {kHistory, "--history", nullptr, "FILE",
     "the run history's database (default: $XDG_STATE_HOME/teluv/history.db, or "
     "~/.local/state/teluv/history.db)",
     "See [History](#run-history).",
     [](Options& o, const std::string& n, const std::string& v)
     { o.history.file = NonEmpty(n, v, "a path"); }},
    {kHistory, "--no-history", nullptr, nullptr, "record nothing and read nothing", nullptr,
     [](Options& o, const std::string&, const std::string&) { o.history.enabled = false; }},
    {kHistory, "--history-keep", nullptr, "N", "keep the last N runs (default 100)", nullptr,
     [](Options& o, const std::string& n, const std::string& v)
     {
         // The field is written before the zero test. That does no harm, since the throw abandons
         // the whole Options object that ParseCommandLine was filling.
         o.history.keep = Count(n, v);
         if (o.history.keep == 0)
         {
             throw UsageError(n + " needs at least 1 run");
         }
     }},
    {kHistory, "--failed-first", nullptr, nullptr,
     "a run first runs the cases whose last recorded result failed, then the others in tree "
     "order",
     nullptr,
     [](Options& o, const std::string&, const std::string&) { o.history.failedFirst = true; }},
    {kHistory, "--last-failed", nullptr, nullptr,
     "a run keeps only the cases whose last recorded result failed; when there are none, it "
     "says so and runs them all",
     nullptr,
     [](Options& o, const std::string&, const std::string&) { o.history.lastFailed = true; }},

    {kRunControl, "--order", nullptr, "ORDER",
     "the order a run's cases run and are shown in: decl (the default), the tree's; rand, "
     "shuffled by --seed (a shard is cut from the tree's order first, then shuffled); "
     "longest-first: a supervised run starts first the cases that took longest before, "
     "from --durations-from or the run history (a case without a duration counts the "
     "median), and shows them in the tree's order",
     "See [Order and seed](#order-and-seed).",
     [](Options& o, const std::string& n, const std::string& v) { o.run.order = OrderFrom(n, v); }},
    {kRunControl, "--seed", nullptr, "N",
     "the seed of --order rand, 0 to 4294967295: the same seed gives the same order, "
     "whatever --jobs is (default: a fresh seed, shown on the first line of standard error)",
     nullptr,
     [](Options& o, const std::string& n, const std::string& v)
     {
         const std::size_t seed = Count(n, v);
         // Count lets through up to 18 digits, so the range must be checked before the cast to 32
         // bits. Without it 4294967296 would wrap to seed 0 and repeat a different order from the
         // one asked for.
         if (seed > 0xFFFFFFFFu)
         {
             throw UsageError(n + " needs a number from 0 to 4294967295, not '" + v + "'");
         }
         o.run.seed = static_cast<std::uint32_t>(seed);
     }},
    {kRunControl, "--repeat", nullptr, "N",
     "run every test.run N times, each pass a whole run with its own summary under a "
     "\"Pass K of N\" line; a last line adds up the passes",
     "See [Repeating runs](#repeating-runs).",
     [](Options& o, const std::string& n, const std::string& v)
     { o.run.repeat = Positive(n, v, "pass"); }},
    {kRunControl, "--until-fail", nullptr, nullptr,
     "repeat every test.run until a pass fails, at most --repeat times when that is given",
     nullptr,
     [](Options& o, const std::string&, const std::string&) { o.run.untilFail = true; }},
    {kRunControl, "--max-failures", nullptr, "N",
     "once N cases of a run failed, start no other case of it; the summary and every report "
     "say how many were not run",
     "See [Stopping early](#stopping-early).",
     [](Options& o, const std::string& n, const std::string& v)
     { o.run.maxFailures = Positive(n, v, "failure"); }},
    {kRunControl, "--fail-fast", nullptr, nullptr, "the same as --max-failures 1", nullptr,
     [](Options& o, const std::string&, const std::string&) { o.run.maxFailures = 1; }},

    {kSupervision, "--jobs", "-j", "N",
     "run the cases in N worker processes; 0 or auto: the CPUs this process may use", nullptr,
     [](Options& o, const std::string&, const std::string& v)
     {
         // Stays 0 when the value is "auto", which is how the word and the number 0 end up on the
         // same path below.
         unsigned long jobs = 0;
         // For "auto" the first test ends the condition and ParseCount is not called. For other
         // text ParseCount runs before the limit is compared, so jobs holds the parsed number by
         // then: "4096" passes and "4097" is refused.
         if (v != "auto" && (!ParseCount(v, jobs) || jobs > 4096))
         {
             throw UsageError(
                 "--jobs needs a number of processes from 0 to 4096 or 'auto', not '" + v + "'");
         }
         // Zero is resolved to a real count here, so the stored number of jobs is at least 1 and
         // later code has no special value to handle.
         o.supervision.jobs = jobs == 0 ? AvailableProcessors() : static_cast<unsigned>(jobs);
         // Giving the option is what asks for supervision, whatever its number: "--jobs 1" also
         // turns it on, although 1 is the field's default.
         o.supervision.enabled = true;
     }},
    {kSupervision, "--isolate", nullptr, nullptr, "run every case in a fresh process of its own",
     nullptr,
     [](Options& o, const std::string&, const std::string&)
     { o.supervision.isolate = o.supervision.enabled = true; }},
    {kSupervision, "--timeout", nullptr, "SECS",
     "a case running longer (decimals allowed) gets SIGTERM, then SIGKILL, and fails", nullptr,
     [](Options& o, const std::string&, const std::string& v)
     {
         char* end = nullptr;
         // The 0.0 for empty text is never stored; the test below throws for it first.
         const double seconds = v.empty() ? 0.0 : std::strtod(v.c_str(), &end);
         // Zero is refused because the field uses 0 for no timeout, so "--timeout 0" would
         // otherwise turn the limit off. Written as !(seconds > 0), the test would refuse a NaN as
         // well. Decimals pass: "0.5" gives half a second. As with --slow-after, signs, exponents
         // and trailing text are rejected, and the limit is a million seconds.
         if (v.empty() || end == nullptr || *end != '\0' ||
             v.find_first_not_of("0123456789.") != std::string::npos || !(seconds > 0) ||
             seconds > 1e6)
         {
             throw UsageError("--timeout needs a number of seconds greater than 0, not '" + v +
                              "'");
         }
         o.supervision.timeoutSeconds = seconds;
         o.supervision.enabled = true;
     }},
    {kSupervision, "--retries", nullptr, "N",
     "run a failed case again, up to N more times, each in a fresh worker", nullptr,
     [](Options& o, const std::string&, const std::string& v)
     {
         unsigned long retries = 0;
         // ParseCount must succeed before the limit is looked at. Zero is valid: it asks for no
         // extra attempts but still turns supervision on through the last line.
         if (!ParseCount(v, retries) || retries > 1000)
         {
             throw UsageError("--retries needs a number from 0 to 1000, not '" + v + "'");
         }
         o.supervision.retries = static_cast<unsigned>(retries);
         o.supervision.enabled = true;
     }},
    {kSupervision, "--no-progress", nullptr, nullptr,
     "no progress line on a terminal's standard error (alone it asks for no supervision)",
     nullptr,
     [](Options& o, const std::string&, const std::string&) { o.supervision.progress = false; }},
};

// Tells whether the argument after an option with an optional value is that value. A row without
// choices gives false. Null entries are skipped before the comparison, because comparing a
// std::string with a null pointer is undefined.
bool TakesChoice(const Option& option, const std::string& argument)
{
    return std::any_of(option.choices.begin(), option.choices.end(),
                       [&](const char* choice) { return choice != nullptr && argument == choice; });
}

} // namespace

// Walks the arguments once from left to right. Each must be an option or the value of the one
// before it; there are no positional arguments. The first bad one ends the parse with UsageError,
// and the partly filled Options is lost with it. An empty list gives the defaults.
Options ParseCommandLine(const std::vector<std::string>& arguments)
{
    Options options;
    for (std::size_t index = 0; index < arguments.size(); ++index)
    {
        const std::string& argument = arguments[index];
        const Option* found = nullptr;
        std::string value;
        // Kept apart from the value because "--junit=" does carry a value, an empty one. Testing
        // value.empty() instead would make the parser swallow the next argument.
        bool inlineValue = false;
        for (const Option& option : kOptions)
        {
            const std::string name = option.name;
            // The whole argument must match, so abbreviated names are not recognised, and a name
            // that begins another, such as --shard and --shard-index, cannot be taken for it.
            if (argument == name || (option.shortName != nullptr && argument == option.shortName))
            {
                found = &option;
                break;
            }
            // The "=" is part of the comparison, so "--shard-index=2" does not match --shard: its
            // eighth character is "-", not "=". The size test leaves out two-character names, so
            // "-c=x" is unknown. An option without a value skips this form too, which makes
            // "--brief=yes" an unknown argument.
            if (option.value != nullptr && name.size() > 2 &&
                argument.compare(0, name.size() + 1, name + "=") == 0)
            {
                found = &option;
                // Everything after the first "=" is the value, further "=" signs included:
                // "--filter=a=b" gives "a=b".
                value = argument.substr(name.size() + 1);
                inlineValue = true;
                break;
            }
        }
        if (found == nullptr)
        {
            throw UsageError("unknown argument '" + argument + "'");
        }
        // Options that take no value go straight to apply with an empty string, and an inline
        // value needs no second argument.
        if (found->value != nullptr && !inlineValue)
        {
            if (found->bareValue != nullptr)
            {
                // The bounds test comes first so that arguments[index + 1] is read only when it
                // exists.
                const bool next = index + 1 < arguments.size() &&
                                  TakesChoice(*found, arguments[index + 1]);
                // The next argument is consumed only if it is one of the choices: "--color never"
                // takes both, while "--color --brief" means always and leaves --brief for the next
                // round. A misspelt "--color nevr" also means always, and "nevr" is then reported
                // as an unknown argument.
                value = next ? arguments[++index] : found->bareValue;
            }
            else if (index + 1 >= arguments.size())
            {
                throw UsageError(argument + " needs a value");
            }
            else
            {
                // The next argument is taken whatever it looks like, a leading dash included. That
                // lets "--filter -Net.*" pass an excluding pattern, but also makes "--junit
                // --brief" write to a file called --brief.
                value = arguments[++index];
            }
        }
        // Messages should show the name the user typed. The argument itself serves only for a
        // short name; in the inline form it would drag "=value" along, so the long form uses the
        // table's name.
        const bool shortName = found->shortName != nullptr && argument == found->shortName;
        found->apply(options, shortName ? argument : found->name, value);
    }
    return options;
}

// The span views an array with static storage, so callers may keep it for the life of the program.
// The rows come in table order, which keeps the options of a section together.
std::span<const Option> OptionTable()
{
    return kOptions;
}

} // namespace TeluvConsole
