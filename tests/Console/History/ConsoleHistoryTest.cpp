// The run history through the console as a process: what one run records and the next
// reads (--failed-first, --last-failed, history.show), faults that cost one warning and
// never the run, consoles writing at once, and shards cut by recorded time or taken from a
// CI system's variables.
#include "Support/Process.h"
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using TeluvTesting::ProcessResult;
using Arguments = std::vector<std::string>;

// Variables that would change what the console does, kept out from the environment.
const char* const kOutside[] = {"TEST_TOTAL_SHARDS",  "TEST_SHARD_INDEX",  "XML_OUTPUT_FILE",
                                "TESTBRIDGE_TEST_ONLY", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS",
                                "CI_NODE_INDEX",      "CI_NODE_TOTAL",     "CIRCLE_NODE_INDEX",
                                "CIRCLE_NODE_TOTAL",  "BUILDKITE_PARALLEL_JOB",
                                "BUILDKITE_PARALLEL_JOB_COUNT", "JOB_COMPLETION_INDEX"};

// Starts the console as a child process on a module whose tree comes from an environment variable,
// then checks exit status, standard output and standard error as text. State passes from one
// console to the next through files in the test's temporary directory alone: the history, the
// default state directory and the marker that breaks cases. So the order of runs inside a test
// matters, while tests do not affect one another. Break and Mend change the outcomes between two
// runs, and Runs turns a transcript back into lists of cases.
class ConsoleHistoryTest : public testing::Test
{
protected:
    // The tree is a comma-separated list of case paths below Tree: "A,S.b" is expected to give
    // Tree.A and Tree.S.b.
    ProcessResult Console(const std::string& tree, Arguments arguments,
                          const Arguments& environment = {})
    {
        Arguments changes(std::begin(kOutside), std::end(kOutside));
        changes.push_back("TELUV_SELECTION_TREE=" + tree);
        changes.push_back("TELUV_SELECTION_BROKEN=" + broken);
        // The default history is looked for under this directory, so a run without --history stays
        // away from the user's own file.
        changes.push_back("XDG_STATE_HOME=" + directory / "state");
        // The caller's variables come last because they may set again a name that kOutside has
        // just taken out: CI_NODE_INDEX stands bare near the front, and "CI_NODE_INDEX=2" at the
        // end has to win.
        changes.insert(changes.end(), environment.begin(), environment.end());
        Arguments command{"--module", TELUV_TREE_MODULE};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return TeluvTesting::RunProcessWithEnvironment(TELUV_CONSOLE, command, changes);
    }

    // Cases with Broken in their name are expected to fail while this file exists. The stream is a
    // temporary, closed at the end of the statement, so the file is complete before the next
    // console starts.
    void Break() { std::ofstream(broken) << "broken\n"; }
    void Mend() { ::unlink(broken.c_str()); }

    // False for every failure of stat, not just for a missing file; true for a directory as well
    // as for a file.
    static bool Exists(const std::string& path)
    {
        struct stat status{};
        return ::stat(path.c_str(), &status) == 0;
    }

    // Must stay declared before the two paths below, which are built from it: members are
    // initialised in the order of their declaration.
    TeluvTesting::TemporaryDirectory directory{"console-history"};
    // Just a path until Break writes the file, so each test begins with the cases mended.
    std::string broken = directory / "broken";
    std::string history = directory / "history.db";
};

// The cases each run of a transcript ran, one list per run.
std::vector<std::vector<std::string>> Runs(const std::string& transcript)
{
    // "Running tests:" opens a list and each "Running: " line adds to the newest one. The lines
    // "Running tests:", "Running: Tree.A", "Running tests:", "Running: Tree.B" give {{Tree.A},
    // {Tree.B}}; a header with no case after it leaves an empty list.
    std::vector<std::vector<std::string>> runs;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);)
    {
        if (line == "Running tests:")
        {
            runs.emplace_back();
        }
        else if (line.rfind("Running: ", 0) == 0 && !runs.empty())
        {
            // Nine is the length of "Running: ". The check for an empty list above keeps back()
            // from being called before the first header.
            runs.back().push_back(line.substr(9));
        }
    }
    return runs;
}

using RunList = std::vector<std::vector<std::string>>;

// Each step reads what the step before it recorded, so the steps cannot be reordered. The same
// sequence must give the same lists and messages in process and with --jobs 2.
TEST_F(ConsoleHistoryTest, WhatFailedRunsFirstOrAloneInTheNextRunsInProcessAndSupervised)
{
    // Broken and sound cases alternate, so running the failed ones first gives an order that
    // differs from the tree's.
    const std::string tree = "A,BrokenB,C,BrokenD";
    for (const Arguments& mode : {Arguments{}, Arguments{"--jobs", "2"}})
    {
        SCOPED_TRACE(mode.empty() ? "in process" : "supervised");
        ::unlink(history.c_str());
        // Takes the options by value, as it appends the mode and the history to them on each call.
        const auto run = [&](Arguments options)
        {
            options.insert(options.end(), mode.begin(), mode.end());
            options.insert(options.end(), {"--history", history, "-c", "test.run"});
            return Console(tree, options);
        };
        Break();
        ProcessResult result = run({});
        EXPECT_EQ(result.exitStatus, 1);
        // With no option the tree's order holds, failures or not; this run supplies the record for
        // the next step.
        EXPECT_EQ(Runs(result.out), (RunList{{"Tree.A", "Tree.BrokenB", "Tree.C", "Tree.BrokenD"}}));

        result = run({"--failed-first"});
        EXPECT_EQ(result.exitStatus, 1);
        // The one command makes two runs, first what failed and then the rest, each in the tree's
        // order and no case in both. The two cases fail again, so they are still the failed ones
        // for the step below.
        EXPECT_EQ(Runs(result.out),
                  (RunList{{"Tree.BrokenB", "Tree.BrokenD"}, {"Tree.A", "Tree.C"}}));
        EXPECT_EQ(result.err, "");

        // Mended before --last-failed, so that the two cases pass and their newest result is a
        // pass. A and C do not run in that step and keep their earlier pass, which leaves no
        // failed case for the loop below.
        Mend();
        result = run({"--last-failed"});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(Runs(result.out), (RunList{{"Tree.BrokenB", "Tree.BrokenD"}}));
        EXPECT_EQ(result.err, "");

        // Nothing failed last time: the whole selection, and a word why.
        for (const char* option : {"--last-failed", "--failed-first"})
        {
            // The first pass of this loop runs everything and passes, so the second option finds
            // the same state as the first.
            result = run({option});
            EXPECT_EQ(result.exitStatus, 0);
            EXPECT_EQ(Runs(result.out),
                      (RunList{{"Tree.A", "Tree.BrokenB", "Tree.C", "Tree.BrokenD"}}));
            EXPECT_EQ(result.err, std::string("teluv-console: ") + option +
                                      ": no selected case failed in its last recorded run; "
                                      "running the whole selection\n");
        }
    }
}

// A history switched off and a history file that does not exist yet must look the same to the
// user: the whole selection, exit status 0 and the same sentence.
TEST_F(ConsoleHistoryTest, WithoutAHistoryTheRunSaysSoAndRunsEverything)
{
    for (const Arguments& where :
         {Arguments{"--no-history"}, Arguments{"--history", directory / "new.db"}})
    {
        // The first argument is the option's name, enough to tell the two rounds apart in a
        // failure.
        SCOPED_TRACE(where[0]);
        Arguments options(where);
        options.insert(options.end(), {"--last-failed", "-c", "test.run"});
        const ProcessResult result = Console("A,B", options);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(Runs(result.out), (RunList{{"Tree.A", "Tree.B"}}));
        EXPECT_EQ(result.err, "teluv-console: --last-failed: no run recorded in the history; "
                              "running the whole selection\n");
    }
    // --no-history wrote nothing, not even at the default place.
    EXPECT_FALSE(Exists(directory / "state/teluv"));
}

// Neither console is given --history, so the second can know of the first run only through the
// file under XDG_STATE_HOME.
TEST_F(ConsoleHistoryTest, TheDefaultPlaceIsUnderTheStateDirectory)
{
    ASSERT_EQ(Console("A", {"-c", "test.run"}).exitStatus, 0);
    EXPECT_TRUE(Exists(directory / "state/teluv/history.db"));
    // Without a path history.show lists the whole history. The space after the P ends the letters,
    // so exactly one run is recorded.
    const ProcessResult shown = Console("A", {"-c", "history.show"});
    EXPECT_NE(shown.out.find("  Tree.A  P "), std::string::npos) << shown.out;
}

// Three runs of the same module files pass, fail and pass again. BrokenDiv changes its outcome
// twice and counts 2 as flaky; the cases that pass throughout count 0.
TEST_F(ConsoleHistoryTest, HistoryShowGivesEachCaseItsRunsMedianAndFlakyCount)
{
    const std::string tree = "Math.Add,Math.BrokenDiv,Str.Cat";
    const Arguments options{"--history", history, "-c", "test.run"};
    // The exit statuses of these three runs are not checked here, since the middle one has a
    // failing case; the letters PFP below show what each recorded.
    Console(tree, options);
    Break();
    Console(tree, options);
    Mend();
    Console(tree, options);
    // Three queries in one process: a suite by its exact path, one in other letter case, and one
    // that matches nothing, which is a message and not an error.
    const ProcessResult result =
        Console(tree, {"--history", history, "-c", "history.show Tree.Math", "-c",
                       "history.show tree.str", "-c", "history.show Nothing"});
    EXPECT_EQ(result.exitStatus, 0);
    // Medians are measured times and differ from run to run: 0.123 ms becomes T.TTT ms. The
    // pattern asks for three decimals, so a change of that format shows up in the comparison.
    const std::string masked =
        std::regex_replace(result.out, std::regex("[0-9]+\\.[0-9]{3} ms"), "T.TTT ms");
    // The path column is as wide as the longest path of its own table, so the second table is
    // narrower than the first.
    EXPECT_EQ(masked, "History of 'Tree.Math': the last runs, oldest first\n"
                      "  Case                 Runs  Median      Flaky\n"
                      "  Tree.Math.Add        PPP   T.TTT ms    0\n"
                      "  Tree.Math.BrokenDiv  PFP   T.TTT ms    2\n"
                      "P passed, R passed on a retry, F failed, C crashed, X exited, T timed out, "
                      "S skipped, I interrupted. Flaky: passes on a retry and changes of outcome "
                      "between runs of the same module files.\n"
                      "History of 'tree.str': the last runs, oldest first\n"
                      "  Case          Runs  Median      Flaky\n"
                      "  Tree.Str.Cat  PPP   T.TTT ms    0\n"
                      "P passed, R passed on a retry, F failed, C crashed, X exited, T timed out, "
                      "S skipped, I interrupted. Flaky: passes on a retry and changes of outcome "
                      "between runs of the same module files.\n"
                      "No recorded run of 'Nothing' in '" +
                          history + "'.\n");
}

TEST_F(ConsoleHistoryTest, AHistoryThatCannotBeUsedIsOneWarningAndTheRunGoesOn)
{
    // The yardstick for both faults: whatever status and transcript this tree gives without a
    // history, a faulty history must not change.
    const ProcessResult clean = Console("A,FailB", {"--no-history", "-c", "test.run"});
    ::mkdir((directory / "a-directory").c_str(), 0700);
    // These bytes lack the header of an SQLite file, so SQLite reports that the file is not a
    // database.
    std::ofstream(directory / "garbage.db") << std::string(4096, 'x');
    // Two kinds of fault with different ends: what cannot be opened stays where it is and the run
    // has no history, while a damaged file is moved aside and replaced.
    const struct
    {
        const char* name;
        std::string file;
        std::string warning;
    } table[] = {
        {"a directory", directory / "a-directory",
         "teluv-console: warning: the run history '" + directory / "a-directory" +
             "' is not used: cannot open it (unable to open database file); the run goes on "
             "without it\n"},
        {"no database", directory / "garbage.db",
         "teluv-console: warning: the run history '" + directory / "garbage.db" +
             "' is damaged (file is not a database); it was moved to '" +
             directory / "garbage.db" + ".corrupt' and a new one started\n"},
    };
    for (const auto& entry : table)
    {
        SCOPED_TRACE(entry.name);
        // Two test.run commands in one console, to show that the warning comes once for the
        // process and not once for each run.
        const ProcessResult result =
            Console("A,FailB", {"--history", entry.file, "-c", "test.run", "-c", "test.run"});
        EXPECT_EQ(result.exitStatus, clean.exitStatus);
        // Two runs print the clean transcript twice over. The ticks are masked because they differ
        // between any two runs.
        EXPECT_EQ(TeluvTesting::WithTicksMasked(result.out),
                  TeluvTesting::WithTicksMasked(clean.out + clean.out));
        EXPECT_EQ(result.err, entry.warning);
    }
    // The damaged file's replacement holds both runs.
    const ProcessResult shown = Console("A", {"--history", directory / "garbage.db", "-c",
                                              "history.show Tree.A"});
    // The space after PP ends the letters, so a third recorded run would not match.
    EXPECT_NE(shown.out.find("  Tree.A  PP "), std::string::npos) << shown.out;
}

// tools/run-valgrind runs the consoles over this file natively, by its name: sixteen
// consoles under memcheck on a loaded machine can each wait longer than the busy timeout.
TEST_F(ConsoleHistoryTest, SixteenConsolesRecordIntoOneFileAtOnce)
{
    // No console has made this file yet, so the sixteen race to create it as well as to write to
    // it.
    const std::string shared = directory / "sixteen-consoles.db";
    std::vector<std::thread> consoles;
    // Sized before any thread starts: each thread writes its own element and the vector never
    // moves, so no lock is needed.
    std::vector<ProcessResult> results(16);
    for (std::size_t index = 0; index < results.size(); ++index)
    {
        // The index is captured by value because the loop goes on changing it; what is captured by
        // reference outlives the threads, which are joined below.
        consoles.emplace_back(
            [&, index]
            { results[index] = Console("S.a,S.b,S.c", {"--history", shared, "-c", "test.run"}); });
    }
    for (std::thread& console : consoles)
    {
        console.join();
    }
    for (const ProcessResult& result : results)
    {
        EXPECT_EQ(result.exitStatus, 0);
        // A console that gave up waiting for the others would have said so here.
        EXPECT_EQ(result.err, "");
    }
    // The tree loaded here has S.a alone, yet all three cases are expected: the listing comes from
    // the history and not from the module.
    const ProcessResult shown = Console("S.a", {"--history", shared, "-c", "history.show"});
    for (const char* path : {"Tree.S.a", "Tree.S.b", "Tree.S.c"})
    {
        // The spaces on both sides make the count exact: fifteen letters, after one lost run,
        // would not match.
        EXPECT_NE(shown.out.find(std::string("  ") + path + "  " + std::string(16, 'P') + "  "),
                  std::string::npos)
            << shown.out;
    }
}

// A JUnit report of an earlier run: one long case, four short ones.
const char* const kEarlierReport = R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites>
  <testsuite name="Tree" tests="5">
    <testcase classname="root.Tree" name="a" time="4.000"/>
    <testcase classname="root.Tree" name="b" time="1.000"/>
    <testcase classname="root.Tree" name="c" time="1.000"></testcase>
    <testcase classname="Tree" name="d" time="1.000"/>
    <testcase classname="root.Tree" name="e &amp; f" time="1.000"/>
  </testsuite>
</testsuites>
)";

// The report names the suite both as root.Tree and as Tree and writes one case with &amp;amp; all
// five must be matched to the cases of the tree. Only g has no time in it.
TEST_F(ConsoleHistoryTest, ShardsByTimeComeFromEarlierReportsAndListTheirExpectedTimes)
{
    const std::string report = directory / "earlier.xml";
    std::ofstream(report) << kEarlierReport;
    const std::string tree = "a,b,c,d,e & f,g";
    // Both shards are asked for with the same arguments but for the index, as each machine of a CI
    // job works out the whole split by itself.
    const auto listing = [&](const std::string& index)
    {
        return Console(tree, {"--no-history", "--shard-by", "time", "--durations-from", report,
                              "--shard-index", index, "--shard-count", "2", "--list-shard", "-c",
                              "test.list"});
    };
    ProcessResult result = listing("0");
    EXPECT_EQ(result.exitStatus, 0);
    // The long case first, then each to the lighter shard; g, of no recorded time, weighs
    // the median and goes where the two are even, to the one with fewer cases.
    EXPECT_EQ(result.out, "Installed tests:\n"
                          "----------------\n"
                          "Tree.a\n"
                          "Tree.g\n"
                          "\n"
                          "Shards by time, durations from --durations-from: 5 of 6 cases "
                          "recorded, 1 given the median 1.000 s\n"
                          "  shard 0: 2 cases, expected 5.000 s  (this shard)\n"
                          "  shard 1: 4 cases, expected 4.000 s\n");
    result = listing("1");
    // The cases keep the tree's order, and the newlines at both ends leave no room for another
    // case in the list.
    EXPECT_NE(result.out.find("\nTree.b\nTree.c\nTree.d\nTree.e & f\n\n"), std::string::npos)
        << result.out;

    // A directory of reports, as a CI artefact holds them; a missing file is one warning.
    result = Console(tree, {"--no-history", "--shard-by", "time", "--durations-from",
                            directory.Path(), "--durations-from", directory / "missing.xml",
                            "--shard-index", "0", "--shard-count", "2", "-c", "test.run"});
    // The same split as the listing gave, now in a real run and with the report found through its
    // directory.
    EXPECT_EQ(Runs(result.out), (RunList{{"Tree.a", "Tree.g"}}));
    EXPECT_EQ(result.err, "teluv-console: warning: --durations-from '" + directory / "missing.xml" +
                              "' cannot be read (No such file or directory); its durations are "
                              "left out\n");
}

// The recorded times are real and vary, so which shard gets which case cannot be foreseen; the
// test checks just that the three shards together hold each case once.
TEST_F(ConsoleHistoryTest, ShardsByTimeFromTheHistoryOfEarlierRunsAreDisjointAndComplete)
{
    const std::string tree = "a,b,c,d,e";
    ASSERT_EQ(Console(tree, {"--history", history, "-c", "test.run"}).exitStatus, 0);
    std::vector<std::string> listed;
    for (const char* index : {"0", "1", "2"})
    {
        const ProcessResult result =
            Console(tree, {"--history", history, "--shard-by", "time", "--shard-index", index,
                           "--shard-count", "3", "--list-shard", "-c", "test.list"});
        EXPECT_EQ(result.exitStatus, 0);
        // The line ends right after "recorded": with a time for all five cases, none is given the
        // median.
        EXPECT_NE(result.out.find("Shards by time, durations from the run history: 5 of 5 cases "
                                  "recorded\n"),
                  std::string::npos)
            << result.out;
        // Cuts the output at the first blank line, which leaves the list of cases and drops the
        // summary of the shards.
        std::istringstream lines(result.out.substr(0, result.out.find("\n\n")));
        for (std::string line; std::getline(lines, line);)
        {
            if (line.rfind("Tree.", 0) == 0)
            {
                listed.push_back(line);
            }
        }
    }
    // Duplicates survive the sort, so a case in two shards makes the list too long and a case in
    // none makes it too short.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Tree.a", "Tree.b", "Tree.c", "Tree.d", "Tree.e"}));
}

// Without times the cases are dealt out in turn: positions 0 to 4 for a to e, and shard i of n
// takes those whose remainder by n is i. GitLab counts from 1, so index 2 of 2 is shard 1 and gets
// b and d; shard 2 of 3 gets c alone.
TEST_F(ConsoleHistoryTest, TheShardComesFromTheCISystemAndExplicitOptionsWin)
{
    const std::string tree = "a,b,c,d,e";
    const struct
    {
        const char* name;
        Arguments options;
        Arguments environment;
        int exitStatus;
        // Compared only where the exit status is 0, so the entry with half a pair leaves it empty.
        std::string listed;
        std::string err;
    } table[] = {
        {"GitLab from 1", {"--shard", "auto"}, {"CI_NODE_INDEX=2", "CI_NODE_TOTAL=2"}, 0,
         "Tree.b\nTree.d\n", ""},
        {"Buildkite from 0", {"--shard", "auto"},
         {"BUILDKITE_PARALLEL_JOB=0", "BUILDKITE_PARALLEL_JOB_COUNT=2"}, 0,
         "Tree.a\nTree.c\nTree.e\n", ""},
        {"Kubernetes with its completions", {"--shard", "auto", "--shard-count", "3"},
         {"JOB_COMPLETION_INDEX=2"}, 0, "Tree.c\n", ""},
        {"explicit options win", {"--shard", "auto", "--shard-index", "0", "--shard-count", "5"},
         {"CIRCLE_NODE_INDEX=1", "CIRCLE_NODE_TOTAL=2"}, 0, "Tree.a\n", ""},
        {"without auto the variables are not read", {}, {"CI_NODE_INDEX=2", "CI_NODE_TOTAL=2"}, 0,
         "Tree.a\nTree.b\nTree.c\nTree.d\nTree.e\n", ""},
        {"half a pair", {"--shard", "auto"}, {"CIRCLE_NODE_INDEX=1"}, 2, "",
         "teluv-console: CIRCLE_NODE_INDEX is set but CIRCLE_NODE_TOTAL is not (see "
         "teluv-console --help)\n"},
    };
    for (const auto& entry : table)
    {
        SCOPED_TRACE(entry.name);
        Arguments options(entry.options);
        options.insert(options.end(), {"--no-history", "--list-shard", "-c", "test.list"});
        // The entry's variables reach the console although Console takes the same names out, since
        // it appends them last.
        const ProcessResult result = Console(tree, options, entry.environment);
        EXPECT_EQ(result.exitStatus, entry.exitStatus);
        EXPECT_EQ(result.err, entry.err);
        if (entry.exitStatus == 0)
        {
            EXPECT_EQ(result.out, "Installed tests:\n----------------\n" + entry.listed + "\n");
        }
    }
}

// Each run's record holds the seed it was shuffled with (each pass its own), or none.
TEST_F(ConsoleHistoryTest, ARunRecordsTheSeedOfItsOrder)
{
    // Two passes make two runs in the history, each with a seed of its own.
    const Arguments shuffled{"--history", history, "--order", "rand", "--seed", "77",
                             "--repeat", "2", "-c", "test.run"};
    ASSERT_EQ(Console("A.a,A.b,c", shuffled).exitStatus, 0);
    ASSERT_EQ(Console("A.a,A.b,c", {"--history", history, "-c", "test.run"}).exitStatus, 0);
    // A run may wait beside the file until a console reads the history, which writes it in.
    ASSERT_EQ(Console("A.a", {"--history", history, "-c", "history.show"}).exitStatus, 0);
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(history.c_str(), &database), SQLITE_OK);
    std::vector<std::string> seeds;
    // Has no captures, so it converts to the plain function pointer SQLite wants; the vector comes
    // in through the void pointer. SQLite gives a null pointer for NULL, and a return value other
    // than 0 would stop the query.
    const auto collect = [](void* into, int, char** values, char**)
    {
        static_cast<std::vector<std::string>*>(into)->push_back(values[0] ? values[0] : "null");
        return 0;
    };
    EXPECT_EQ(sqlite3_exec(database, "SELECT seed FROM runs ORDER BY rowid", collect, &seeds,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    // The first pass has the seed asked for, the second pass the next number, and the run without
    // --order has NULL.
    EXPECT_EQ(seeds, (std::vector<std::string>{"77", "78", "null"}));
}

} // namespace
