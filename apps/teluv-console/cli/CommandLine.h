#pragma once

#include "report/ReportRequest.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TeluvConsole
{

// Which cases runs and listings keep (run/Selection.h), as the command line gives it; the
// test environment (run/TestEnvironment.h) fills in what the command line leaves open.
struct SelectionOptions
{
    std::vector<std::string> filters; // --filter values, in the order given
    std::vector<std::string> exact;   // --exact paths below the root
    std::optional<std::size_t> shardIndex;
    std::optional<std::size_t> shardCount;
    bool shardAuto = false;   // --shard auto: the shard from a CI system's variables
    bool shardByTime = false; // --shard-by time
    std::vector<std::string> durationsFrom; // --durations-from files and directories
    bool listShard = false;
    bool listJson = false; // --list-format json
    bool noTestsError = false;
    // TESTBRIDGE_TEST_ONLY: the path of a test.list or test.run line that gives none.
    std::optional<std::string> defaultPath;
};

struct Options
{
    std::vector<std::string> modules;  // in the order given
    std::vector<std::string> commands; // console lines, in the order given
    std::optional<std::string> library;
    std::optional<std::string> junit; // where to write the JUnit XML report
    std::vector<ReportRequest> reports; // --report, in the order given
    SelectionOptions selection;
    bool help = false;
    bool version = false;

    // For a person at the console.
    enum class Color
    {
        Auto, // on a terminal without NO_COLOR
        Always,
        Never
    };
    bool watch = false; // reload rebuilt modules and repeat the last run
    bool brief = false; // a run writes the lines of its failed cases only, and the summary
    Color color = Color::Auto;
    std::size_t durations = 0; // how many of the slowest cases to show after a run
    // The run history (history/RunHistory.h).
    struct History
    {
        std::optional<std::string> file; // --history; else the default location
        bool enabled = true;             // --no-history turns it off
        std::size_t keep = 100;          // --history-keep: runs kept
        bool failedFirst = false;
        bool lastFailed = false;
    } history;
    // --slow-after: name a case on standard error once it runs this long; unset: 5 s when
    // standard error is a terminal, else never; 0: never.
    std::optional<double> slowAfterSeconds;
    bool breakOnFailure = false; // --break: a debugger attached stops at a failed check
    // The order of a run's cases, its passes and when it stops early.
    enum class Order
    {
        Declared, // decl: the tree's order
        Random,   // rand: shuffled with the seed
        LongestFirst // longest-first: supervised runs start the longest recorded cases first
    };
    struct RunControl
    {
        Order order = Order::Declared;
        std::optional<std::uint32_t> seed; // --seed; unset: a fresh one when it is needed
        std::optional<std::size_t> repeat; // --repeat: passes of every test.run
        bool untilFail = false;            // --until-fail: passes until one fails
        std::size_t maxFailures = 0;       // --max-failures, --fail-fast; 0: no limit
    } run;
    // Supervised runs (run/Supervisor.h): set by --jobs, --isolate, --timeout, --retries.
    struct Supervision
    {
        bool enabled = false;        // any of the options below was given
        unsigned jobs = 1;           // worker processes; --jobs 0/auto resolved to the CPUs
        bool isolate = false;        // a fresh process per case
        double timeoutSeconds = 0;   // 0: none
        unsigned retries = 0;        // extra attempts for a failed case
        bool progress = true;        // the progress line, when stderr is a terminal
    } supervision;
};

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the program's arguments (without the program name). Throws UsageError with a
// message naming the offending argument.
Options ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text, and the options section of docs/console.md (Markdown), from the one
// table of options.
std::string Usage();
std::string OptionsMarkdown();

} // namespace TeluvConsole
