// The run history's database: what a run leaves for the next, pruning, and every fault that
// must cost a warning and never the run (a damaged, locked, full, read-only or unopenable
// file), and concurrent writers.
#include "history/HistoryDatabase.h"

#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace
{

using namespace TeluvConsole;
using std::chrono::microseconds;
using Outcome = HistoryOutcome;

// Drives the history library directly, mostly without a console process, and reads its results
// back through the same interface, through SQLite or as raw bytes. Runs reach the file by two
// ways: Record writes through an open database, while Append leaves a run in a second file beside
// it, which a later reader takes in. Open collects warnings in the fixture, so a test can demand
// exactly one or none. Several tests open the database once first, because the file has to exist
// before they lock it, fork or append.
class HistoryDatabaseTest : public testing::Test
{
protected:
    // Gives null when the history cannot be used, with the reason in warnings. The callback holds
    // the fixture's address, so the database must not outlive the test. In an expression such as
    // Open()->Runs() the connection closes at the end of the statement.
    std::unique_ptr<HistoryDatabase> Open(HistoryDatabase::Settings settings = {})
    {
        return HistoryDatabase::Open(file, settings,
                                     [this](const std::string& text) { warnings.push_back(text); });
    }

    // Runs differ in their modules alone, because changes of outcome count as flaky between runs
    // of the same modules and not across a rebuild.
    static HistoryRun Run(const std::string& modules = "m.so 1 1")
    {
        HistoryRun run;
        run.startedMilliseconds = 1700000000000;
        run.path = "Math";
        run.options = "--module m.so -c test.run";
        run.modules = modules;
        return run;
    }

    // Gives an empty string for a missing file too, so a caller cannot tell it from an empty one.
    std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A run of one case, as a console that leaves it waiting beside the file appends it.
    bool Append(const std::string& path, Outcome outcome, std::int64_t started = 1)
    {
        HistoryRun run = Run();
        // With the default start, two runs of the same case and outcome are alike in all that the
        // test sets, which the tests of runs taken in twice rely on.
        run.startedMilliseconds = started;
        HistoryBatch cases;
        cases.Add(path, outcome, 1, microseconds(5));
        std::size_t bytes = 0;
        return AppendPendingRun(file, run, cases, std::chrono::milliseconds(3000), bytes);
    }

    // Declared before the path that is built from it, as members are initialised in this order.
    TeluvTesting::TemporaryDirectory directory{"history"};
    // The two directories in this path do not exist at first; Open has to make them, and a test
    // that puts something else in the file's place makes them itself.
    std::string file = directory / "state/teluv/history.db";
    // Gathers over every Open of a test, so a check of its size covers all connections opened so
    // far.
    std::vector<std::string> warnings;
};

// A run's batch keeps its paths front-coded: what it gives back in full, and the digest
// that names the tree in the file, must be the paths as added, whatever they share.
TEST(HistoryBatchTest, PathsComeBackInFullWithTheDigestOfTheFullList)
{
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"Math.Add"},
        {"Math.Add", "Math.Addition", "Math", "Geometry.Area"}, // longer, a prefix, none shared
        {"A.B", "A.B", ""},                                     // the same twice, an empty path
        {std::string(300, 'x'), std::string(300, 'x') + "y", std::string(200, 'x')}, // long
        {"Caf\xc3\xa9.\xc3\xa9t\xc3\xa9", "Caf\xc3\xa9.\xc3\xa9"},           // UTF-8
    };
    for (const std::vector<std::string>& paths : lists)
    {
        HistoryBatch batch;
        std::string full;
        for (const std::string& path : paths)
        {
            batch.Add(path, Outcome::Passed, 1, microseconds(1));
            // Each path ends in a newline, so an empty path still counts: "A.B", "A.B" and "" give
            // "A.B\nA.B\n\n", 9 bytes and 3 paths.
            full += path + '\n';
        }
        EXPECT_EQ(batch.Paths(), full);
        EXPECT_EQ(batch.PathBytes(), full.size());
        EXPECT_EQ(batch.Count(), paths.size());
        HistoryBatch again;
        for (const std::string& path : paths)
        {
            // Outcome, attempts and duration all differ from the first batch: the digest may
            // depend on the paths alone, or the same tree would be stored anew for every run.
            again.AddTicks(path, Outcome::Failed, 2, 5);
        }
        EXPECT_EQ(again.Digest(), batch.Digest()) << full;
    }
    // Files written before keep naming their trees: the digest is the one they were given.
    HistoryBatch known;
    for (const char* path : {"Math.Add", "Math.Addition", "Math", "Geometry.Area"})
    {
        known.Add(path, Outcome::Passed, 1, microseconds(1));
    }
    // A fixed number on purpose: a change to the digest would pass the comparison above, where
    // both sides change together, and is caught here.
    EXPECT_EQ(known.Digest(), 3337475376278635793);
    // A batch without paths has a digest as well, and it is not zero.
    EXPECT_EQ(HistoryBatch().Digest(), -523663517554288570);
}

// Ticks become microseconds at the end, in place when a tick is a microsecond or less;
// results given as time are left as they are.
TEST(HistoryBatchTest, TicksBecomeMicrosecondsAtTheRateTheRunEndsWith)
{
    struct Case
    {
        double microsecondsPerTick;
        std::vector<std::uint64_t> expected; // of 1,000,000 ticks, 7 microseconds, 300 ticks
    };
    // 300 ticks at 0.001 are 0.3 microseconds and become 0; at 2.5 they become 750. At a rate of 0
    // both tick values become 0, and the 7 given as time stays in every row.
    for (const Case& test : {Case{0.001, {1000, 7, 0}}, Case{1.0, {1000000, 7, 300}},
                             Case{2.5, {2500000, 7, 750}}, Case{0.0, {0, 7, 0}}})
    {
        HistoryBatch batch;
        batch.AddTicks("A", Outcome::Failed, 3, 1000000);
        // A result given as time stands between two in ticks, so the conversion has to pass over
        // it and still find the one after it.
        batch.Add("B", Outcome::Skipped, 1, microseconds(7));
        batch.AddTicks("C", Outcome::Interrupted, 200, 300);
        batch.ConvertTicks(test.microsecondsPerTick);
        // A view into the batch's own bytes, so it is taken after the conversion, which may
        // rewrite them, and the batch must live as long as it is read.
        std::string_view packed = batch.PackedResults();
        std::vector<std::uint64_t> fields;
        // GetVarint takes each value off the front of the view and returns false when none is
        // left, which ends the loop.
        for (std::uint64_t value = 0; GetVarint(packed, value);)
        {
            fields.push_back(value);
        }
        // Three numbers for each case: outcome, attempts, duration. Failed is 1, Skipped 2 and
        // Interrupted 6 here, so renumbering the outcomes fails this test.
        EXPECT_EQ(fields, (std::vector<std::uint64_t>{1, 3, test.expected[0], 2, 1, test.expected[1],
                                                      6, 200, test.expected[2]}))
            << test.microsecondsPerTick;
    }
}

TEST_F(HistoryDatabaseTest, TheLatestResultOfEachCaseIsWhatTheNextRunReads)
{
    auto database = Open();
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->Record(Run(), {{"Math.Add", Outcome::Passed, 1, microseconds(10)},
                                         {"Math.Div", Outcome::Failed, 1, microseconds(20)},
                                         {"Math.Mul", Outcome::TimedOut, 1, microseconds(30)}}));
    // The second run saw only two of them: the third keeps its earlier result.
    EXPECT_TRUE(database->Record(Run(), {{"Math.Add", Outcome::Crashed, 1, microseconds(11)},
                                         {"Math.Div", Outcome::Passed, 2, microseconds(21)}}));
    // Add is in through its crash in the second run, Div is out because it passed there on a
    // second attempt, and Mul stays through its timeout in the first run.
    EXPECT_EQ(database->LastFailed(), (std::set<std::string>{"Math.Add", "Math.Mul"}));
    EXPECT_EQ(database->Durations(),
              (std::map<std::string, microseconds>{{"Math.Add", microseconds(11)},
                                                   {"Math.Div", microseconds(21)},
                                                   {"Math.Mul", microseconds(30)}}));
    EXPECT_EQ(database->Runs(), 2u);
    EXPECT_EQ(warnings, std::vector<std::string>());

    // What a later console reads from the file.
    database.reset();
    // Asked through a new connection after the first was closed, so the answer comes from the file
    // and not from the memory of the first.
    EXPECT_EQ(Open()->LastFailed(), (std::set<std::string>{"Math.Add", "Math.Mul"}));
}

// The median of an even number of runs is the mean of the middle two, rounded down: 4 and 6 give
// 5, and 0, 2, 7, 9 give 4, the skipped run's 0 included.
TEST_F(HistoryDatabaseTest, TrendsGiveTheSequenceTheMedianAndWhatTheCodeCannotExplain)
{
    struct Step
    {
        Outcome outcome;
        unsigned attempts;
        long duration;
        // Stands for the state of the module files: "a" followed by "b" is a rebuild between two
        // runs.
        const char* modules;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
        std::string letters;
        long median;
        // Counts passes on a retry and flips between pass and fail over the same modules. PFP on
        // "a" gives 2 and R gives 1; in PSCT the crash follows a rebuild and the timeout is a
        // failure after a failure, so it gives 0.
        std::size_t flaky;
    } table[] = {
        {"one pass", {{Outcome::Passed, 1, 5, "a"}}, "P", 5, 0},
        {"flips over the same modules",
         {{Outcome::Passed, 1, 1, "a"}, {Outcome::Failed, 1, 9, "a"}, {Outcome::Passed, 1, 5, "a"}},
         "PFP", 5, 2},
        {"a failure after a rebuild is a change, not flakiness",
         {{Outcome::Passed, 1, 4, "a"}, {Outcome::Failed, 1, 6, "b"}}, "PF", 5, 0},
        {"a pass on a retry", {{Outcome::Passed, 3, 8, "a"}}, "R", 8, 1},
        {"skips neither pass nor fail",
         {{Outcome::Passed, 1, 2, "a"}, {Outcome::Skipped, 1, 0, "a"}, {Outcome::Crashed, 1, 7, "b"},
          {Outcome::TimedOut, 1, 9, "b"}},
         "PSCT", 4, 0},
    };
    for (const auto& entry : table)
    {
        SCOPED_TRACE(entry.name);
        // Each entry gets an empty history, and Open follows the changed path. The directory is
        // declared before the database, so it is removed after the database has closed.
        TeluvTesting::TemporaryDirectory own("history");
        file = own / "history.db";
        auto database = Open();
        ASSERT_NE(database, nullptr);
        for (const Step& step : entry.steps)
        {
            ASSERT_TRUE(database->Record(
                Run(step.modules),
                {{"Case", step.outcome, step.attempts, microseconds(step.duration)}}));
        }
        // Ten is more than any entry has steps, so the limit cuts nothing off.
        const std::vector<HistoryTrend> trends = database->Trends("Case", 10);
        ASSERT_EQ(trends.size(), 1u);
        EXPECT_EQ(trends[0].letters, entry.letters);
        EXPECT_EQ(trends[0].median.count(), entry.median);
        EXPECT_EQ(trends[0].flaky, entry.flaky);
    }
}

TEST_F(HistoryDatabaseTest, TrendsTakeThePathAndWhatIsBelowItInAnyCaseAndTheLastRunsOnly)
{
    auto database = Open();
    ASSERT_NE(database, nullptr);
    // Neighbours that a careless match would mix up: Math.Addition begins with Math.Add, Mathx.Y
    // begins with Math, and AxB.c fits A_B if the underscore is taken as the wildcard of SQL's
    // LIKE.
    const std::vector<HistoryCase> cases{{"Math.Add", Outcome::Passed, 1, microseconds(1)},
                                         {"Math.Addition", Outcome::Passed, 1, microseconds(1)},
                                         {"Mathx.Y", Outcome::Passed, 1, microseconds(1)},
                                         {"A_B.c", Outcome::Passed, 1, microseconds(1)},
                                         {"AxB.c", Outcome::Passed, 1, microseconds(1)}};
    // One run more than the three asked for below, so that the limit has something to cut.
    for (int run = 0; run < 4; ++run)
    {
        ASSERT_TRUE(database->Record(Run(), cases));
    }
    const auto paths = [&](const std::string& path)
    {
        std::vector<std::string> found;
        for (const HistoryTrend& trend : database->Trends(path, 3))
        {
            EXPECT_EQ(trend.letters, "PPP") << trend.path;
            found.push_back(trend.path);
        }
        return found;
    };
    // Letter case does not matter, but a match ends at a dot or at the end of the path, which
    // leaves Mathx.Y out.
    EXPECT_EQ(paths("math"), (std::vector<std::string>{"Math.Add", "Math.Addition"}));
    EXPECT_EQ(paths("Math.Add"), (std::vector<std::string>{"Math.Add"}));
    EXPECT_EQ(paths("A_B"), (std::vector<std::string>{"A_B.c"}));
    // The empty path stands for the whole tree.
    EXPECT_EQ(paths("").size(), cases.size());
    EXPECT_EQ(paths("Nothing"), std::vector<std::string>());
}

// The HTML report's trends: the cases asked for, across runs of different trees (a case
// added, one gone), the last runs of each, oldest first, with each run's start.
TEST_F(HistoryDatabaseTest, RecentGivesTheLastRunsOfTheCasesAskedForAcrossTrees)
{
    auto database = Open();
    ASSERT_NE(database, nullptr);
    const auto record = [&](std::int64_t started, const std::vector<HistoryCase>& cases)
    {
        HistoryRun run = Run();
        run.startedMilliseconds = started;
        ASSERT_TRUE(database->Record(run, cases));
    };
    record(1000, {{"A.Old", Outcome::Passed, 1, microseconds(1)},
                  {"A.Kept", Outcome::Passed, 1, microseconds(10)}});
    record(2000, {{"A.Old", Outcome::Failed, 1, microseconds(2)},
                  {"A.Kept", Outcome::Failed, 1, microseconds(20)}});
    record(3000, {{"A.Kept", Outcome::Passed, 2, microseconds(30)},
                  {"A.New", Outcome::Crashed, 1, microseconds(40)}});
    record(4000, {{"A.Kept", Outcome::Skipped, 1, microseconds(0)},
                  {"A.New", Outcome::Passed, 1, microseconds(50)}});

    // The limit counts the runs of each case, not the newest runs of the file: A.Old last ran in
    // the second of four runs and still gives both of its results.
    const auto recent = database->Recent({"A.Old", "A.Kept", "A.New", "A.Never"}, 3);
    // Writes each point as letter@start/duration, so one string checks the order, the outcome, the
    // start and the time together.
    const auto sequence = [&](const std::string& path)
    {
        std::string text;
        const auto found = recent.find(path);
        if (found == recent.end())
        {
            return std::string("absent");
        }
        for (const HistoryPoint& point : found->second)
        {
            text += std::string(text.empty() ? "" : " ") +
                    HistoryLetter(point.result.outcome, point.result.attempts) + "@" +
                    std::to_string(point.startedMilliseconds) + "/" +
                    std::to_string(point.result.duration.count());
        }
        return text;
    };
    // Kept ran four times, so the pass at 1000 falls away. Its pass with two attempts shows as R.
    EXPECT_EQ(sequence("A.Kept"), "F@2000/20 R@3000/30 S@4000/0");
    EXPECT_EQ(sequence("A.Old"), "P@1000/1 F@2000/2");
    EXPECT_EQ(sequence("A.New"), "C@3000/40 P@4000/50");
    EXPECT_EQ(sequence("A.Never"), "absent");
    // A case that never ran has no entry at all, not an empty one.
    EXPECT_EQ(recent.size(), 3u);
    // Asking for no cases gives no cases; the empty list does not mean all of them, as the empty
    // path does for Trends.
    EXPECT_TRUE(database->Recent({}, 3).empty());
    EXPECT_EQ(warnings, std::vector<std::string>());
}

TEST_F(HistoryDatabaseTest, OnlyTheKeptNumberOfRunsStaysAndCasesNoKeptRunRan)
{
    HistoryDatabase::Settings settings;
    settings.keepRuns = 3;
    auto database = Open(settings);
    ASSERT_NE(database, nullptr);
    // Gone fails in this run alone, so that its pruning shows both in the failed cases and in the
    // durations.
    ASSERT_TRUE(database->Record(Run(), {{"Gone", Outcome::Failed, 1, microseconds(1)},
                                         {"Stays", Outcome::Passed, 1, microseconds(1)}}));
    // With the run above this makes five runs; three are kept, so the first two go, and the only
    // run of Gone with them.
    for (int run = 0; run < 4; ++run)
    {
        ASSERT_TRUE(database->Record(Run(), {{"Stays", Outcome::Passed, 1, microseconds(2)}}));
    }
    EXPECT_EQ(database->Runs(), 3u);
    // The failure of Gone must go with its run, or --last-failed would keep choosing a case that
    // may no longer exist.
    EXPECT_EQ(database->LastFailed(), std::set<std::string>());
    EXPECT_EQ(database->Durations().count("Gone"), 0u);
    ASSERT_EQ(database->Trends("Stays", 10).size(), 1u);
    EXPECT_EQ(database->Trends("Stays", 10)[0].letters, "PPP");
}

// A tree (a run's list of paths) goes with the last run on it, never before: trees taken
// up again by a later run, and one whose runs all went.
TEST_F(HistoryDatabaseTest, ATreeGoesWithTheLastRunThatRanIt)
{
    HistoryDatabase::Settings settings;
    settings.keepRuns = 2;
    auto database = Open(settings);
    ASSERT_NE(database, nullptr);
    // Counts the rows over a read-only connection of its own, past the library's interface. If the
    // query cannot be prepared or gives no row the result is -1, which matches no expected count.
    const auto trees = [this]
    {
        sqlite3* reader = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(reader, "SELECT count(*) FROM trees", -1, &count, nullptr);
        const int rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
        sqlite3_finalize(count);
        sqlite3_close(reader);
        return rows;
    };
    const std::vector<HistoryCase> a{{"A", Outcome::Passed, 1, microseconds(1)}};
    const std::vector<HistoryCase> b{{"B", Outcome::Passed, 1, microseconds(1)}};
    const std::vector<HistoryCase> c{{"C", Outcome::Passed, 1, microseconds(1)}};
    ASSERT_TRUE(database->Record(Run(), a));
    ASSERT_TRUE(database->Record(Run(), b));
    ASSERT_TRUE(database->Record(Run(), a)); // the first run of A goes, A stays
    // The kept runs are now B and A: two trees, as the second run of A uses the tree of the first.
    EXPECT_EQ(trees(), 2);
    ASSERT_TRUE(database->Record(Run(), c)); // B's only run goes
    // The kept runs are A and C; the tree of B went as that of C came, so the count stays the
    // same.
    EXPECT_EQ(trees(), 2);
    EXPECT_EQ(database->Trends("", 10).size(), 2u);
    ASSERT_TRUE(database->Record(Run(), c));
    // Both kept runs are of C, so one tree serves two runs.
    EXPECT_EQ(trees(), 1);
    EXPECT_EQ(database->Runs(), 2u);
    EXPECT_EQ(warnings, std::vector<std::string>());
}

// Damage must not cost the user the old bytes or the new run: the file is renamed and an empty
// history takes its place at once.
TEST_F(HistoryDatabaseTest, AFileThatIsNoDatabaseIsMovedAsideAndStartedAnew)
{
    ::mkdir((directory / "state").c_str(), 0700);
    ::mkdir((directory / "state/teluv").c_str(), 0700);
    const std::string garbage(8192, 'x');
    // A temporary stream, closed at the end of the statement, so all the bytes are in the file
    // before Open reads it.
    std::ofstream(file, std::ios::binary) << garbage;

    auto database = Open();
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "warning: the run history '" + file +
                               "' is damaged (file is not a database); it was moved to '" + file +
                               ".corrupt' and a new one started");
    // The file set aside must hold the same bytes as before, not what a failed attempt to open it
    // left.
    EXPECT_EQ(Contents(file + ".corrupt"), garbage);
    // The database returned along with the warning is a working one and takes a run straight away.
    EXPECT_TRUE(database->Record(Run(), {{"A", Outcome::Failed, 1, microseconds(1)}}));
    EXPECT_EQ(database->LastFailed(), std::set<std::string>{"A"});
}

TEST_F(HistoryDatabaseTest, AFileThatCannotBeOpenedIsOneWarning)
{
    // A directory where the file should be.
    ::mkdir((directory / "state").c_str(), 0700);
    ::mkdir((directory / "state/teluv").c_str(), 0700);
    ::mkdir(file.c_str(), 0700);
    // Null and not an exception: the caller goes on without a history.
    EXPECT_EQ(Open(), nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    // Checks the beginning and the end and leaves the reason in the middle open, as that text
    // comes from below.
    EXPECT_EQ(warnings[0].rfind("warning: the run history '" + file + "' is not used: ", 0), 0u)
        << warnings[0];
    EXPECT_NE(warnings[0].find("; the run goes on without it"), std::string::npos) << warnings[0];
}

// A sound database of another version is not damage: it may still serve the console that wrote it,
// so it is refused with a warning and, unlike garbage, not replaced.
TEST_F(HistoryDatabaseTest, AFileOfAnotherSchemaIsLeftAsItIs)
{
    ::mkdir((directory / "state").c_str(), 0700);
    ::mkdir((directory / "state/teluv").c_str(), 0700);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // The user_version is where the schema's number is read from, as the 7 in the warning shows.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t(x); PRAGMA user_version=7", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // Closed before Open, so that no lock of this connection can be the cause of the warning.
    sqlite3_close(other);
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "warning: the run history '" + file +
                            "' is not used: another version of the console wrote it (schema 7, "
                            "not 2); the run goes on without it"});
}

TEST_F(HistoryDatabaseTest, AFileLockedBeyondTheWaitIsOneWarningAndTheHistoryGoesQuiet)
{
    HistoryDatabase::Settings settings;
    // Short, as the test has to sit out the wait.
    settings.busyTimeout = std::chrono::milliseconds(50);
    // Opened before the lock is taken, so it is Record that meets the lock and not Open.
    auto database = Open(settings);
    ASSERT_NE(database, nullptr);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // Keeps every other connection from writing until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(database->Record(Run(), {{"A", Outcome::Passed, 1, microseconds(1)}}));
    // The second attempt fails as well but adds no warning: after the first failure the history
    // stays silent for the rest of the run.
    EXPECT_FALSE(database->Record(Run(), {{"A", Outcome::Passed, 1, microseconds(1)}}));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "warning: the run history '" + file +
                               "' is not used: cannot write to it (database is locked); the run "
                               "goes on without it");
}

TEST_F(HistoryDatabaseTest, AFullDiskIsOneWarningAndLeavesTheEarlierRuns)
{
    HistoryDatabase::Settings settings;
    // Room for the tables and a small run, but not for the 5000 cases below; this stands in for a
    // full disk without filling one.
    settings.maxPages = 12;
    auto database = Open(settings);
    ASSERT_NE(database, nullptr);
    ASSERT_TRUE(database->Record(Run(), {{"A", Outcome::Passed, 1, microseconds(1)}}));
    std::vector<HistoryCase> many;
    for (int index = 0; index < 5000; ++index)
    {
        many.push_back({"Suite.Case" + std::to_string(index), Outcome::Passed, 1, microseconds(1)});
    }
    // A run that does not fit must go as a whole, with no part of it left in the file.
    EXPECT_FALSE(database->Record(Run(), many));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("(database or disk is full)"), std::string::npos) << warnings[0];
    database.reset();
    // Opened again with the default settings: the first run is still there and the one that failed
    // has left no trace.
    EXPECT_EQ(Open()->Runs(), 1u);
}

// In a child process without the rights to write the file: as root, the child becomes
// nobody, for whom the mode bits count.
TEST_F(HistoryDatabaseTest, AReadOnlyFileIsOneWarning)
{
    // Makes the file and its directories while the process may still write; the connection is
    // closed before the fork.
    ASSERT_NE(Open(), nullptr);
    // The child may become another user, who must be able to pass through the directories, or it
    // would fail on the path and not on the read-only file.
    ASSERT_EQ(::chmod(directory.Path().c_str(), 0755), 0);
    for (const char* below : {"/state", "/state/teluv"})
    {
        ASSERT_EQ(::chmod((directory.Path() + below).c_str(), 0755), 0);
    }
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // Carries the child's warnings to the parent, since after the fork the child writes to its own
    // copy of memory.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it neither goes on with the tests nor runs
    // the destructor that would remove the parent's directory.
    if (child == 0)
    {
        ::close(ends[0]);
        // The group is changed first, because without root's rights it could no longer be changed.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        {
            ::_exit(3);
        }
        std::string seen;
        auto database = HistoryDatabase::Open(file, {}, [&](const std::string& text)
                                              { seen += text + "\n"; });
        // Either step may be the one that refuses; what counts is that no run is recorded.
        const bool recorded =
            database != nullptr &&
            database->Record(Run(), {{"A", Outcome::Passed, 1, microseconds(1)}});
        if (::write(ends[1], seen.data(), seen.size()) != static_cast<ssize_t>(seen.size()))
        {
            ::_exit(4);
        }
        ::_exit(recorded ? 1 : 0);
    }
    ::close(ends[1]);
    std::string seen;
    char buffer[4096];
    // Reads until every writing end is closed. That is why the parent closes its own first: with
    // that one open, the loop would never end.
    for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    {
        seen.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it recorded; 3: no nobody to become";
    EXPECT_EQ(seen.rfind("warning: the run history '" + file + "' is not used: ", 0), 0u) << seen;
    // The first newline is also the last character, so the text is exactly one line.
    EXPECT_EQ(seen.find('\n'), seen.size() - 1) << "one warning: " << seen;
}

// Consoles of one machine write at once (shards, ctest -j): each waits for the others'
// transactions, and nothing is lost.
TEST_F(HistoryDatabaseTest, SixteenConcurrentWritersLoseNothing)
{
    // Makes the file before the fork, so the writers compete over writing alone. The connection is
    // closed again at the end of the statement, as an SQLite connection must not be carried over a
    // fork.
    ASSERT_NE(Open(), nullptr);
    constexpr int kWriters = 16;
    constexpr int kRuns = 8;
    constexpr int kCases = 200;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            HistoryDatabase::Settings settings;
            // A writer may have to wait for the transactions of all fifteen others, so the wait is
            // generous.
            settings.busyTimeout = std::chrono::milliseconds(30000);
            // Above the 16 * 8 = 128 runs written, so that pruning cannot be mistaken for a lost
            // run.
            settings.keepRuns = 1000;
            bool failed = false;
            auto database = HistoryDatabase::Open(file, settings,
                                                  [&](const std::string&) { failed = true; });
            std::vector<HistoryCase> cases;
            for (int index = 0; index < kCases; ++index)
            {
                cases.push_back({"Suite.Case" + std::to_string(index), Outcome::Passed, 1,
                                 microseconds(writer)});
            }
            // Stops at the first failure, which the exit status then reports to the parent.
            for (int run = 0; run < kRuns && database != nullptr && !failed; ++run)
            {
                failed = !database->Record(Run(), cases);
            }
            ::_exit(database == nullptr || failed ? 1 : 0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << child;
    }
    auto database = Open();
    EXPECT_EQ(database->Runs(), std::size_t{kWriters * kRuns});
    const std::vector<HistoryTrend> trends = database->Trends("", 1000);
    ASSERT_EQ(trends.size(), std::size_t{kCases});
    for (const HistoryTrend& trend : trends)
    {
        // Each case ran in all 128 runs, so one lost run shows as a missing letter in every case.
        EXPECT_EQ(trend.letters, std::string(kWriters * kRuns, 'P')) << trend.path;
    }
    EXPECT_EQ(warnings, std::vector<std::string>());
}

TEST(DefaultHistoryFileTest, FollowsTheBaseDirectoryRules)
{
    // XDG_STATE_HOME counts only as an absolute path: a relative or empty one is treated as unset
    // and the home directory is used. With neither there is no default, and the result is empty.
    const struct
    {
        const char* state;
        const char* home;
        std::string expected;
    } table[] = {
        {"/s", "/h", "/s/teluv/history.db"},
        {nullptr, "/h", "/h/.local/state/teluv/history.db"},
        {"relative", "/h", "/h/.local/state/teluv/history.db"},
        {"", "/h", "/h/.local/state/teluv/history.db"},
        {nullptr, nullptr, ""},
    };
    for (const auto& entry : table)
    {
        // Takes the place of getenv, so the test leaves the real environment alone; any name but
        // XDG_STATE_HOME is answered with the home directory.
        const auto lookup = [&](const char* name) -> const char*
        { return std::string(name) == "XDG_STATE_HOME" ? entry.state : entry.home; };
        EXPECT_EQ(DefaultHistoryFile(lookup), entry.expected)
            << (entry.state ? entry.state : "unset") << ", " << (entry.home ? entry.home : "unset");
    }
}

// Runs left waiting beside the file are the history as much as the ones in it: in the
// order they ran, before a run recorded later and whatever the reader asks for.
TEST_F(HistoryDatabaseTest, RunsThatWaitBesideTheFileAreReadInTheOrderTheyRan)
{
    ASSERT_NE(Open(), nullptr); // a console that finds no history makes it
    ASSERT_TRUE(Append("A", Outcome::Failed));
    ASSERT_TRUE(Append("B", Outcome::Failed));
    {
        auto database = Open();
        ASSERT_NE(database, nullptr);
        // Both runs were appended before this connection opened, and asking for the count must
        // already include them.
        EXPECT_EQ(database->Runs(), 2u);
        EXPECT_EQ(database->LastFailed(), (std::set<std::string>{"A", "B"}));
        // Waiting again after the file was opened: a reader of the same connection sees it,
        // and a run recorded directly comes after it.
        ASSERT_TRUE(Append("A", Outcome::Passed));
        // Record has to take in the waiting pass of A before it adds its own run, or the order of
        // the two would be turned round.
        EXPECT_TRUE(database->Record(Run(), {{"B", Outcome::Passed, 1, microseconds(1)}}));
        ASSERT_TRUE(Append("B", Outcome::Crashed));
        // The order is A failed, B failed, A passed, B passed, B crashed, so the newest results
        // leave just B.
        EXPECT_EQ(database->LastFailed(), (std::set<std::string>{"B"}));
        EXPECT_EQ(database->Runs(), 5u);
    }
    struct stat status{};
    // The block above has closed the database. The file of waiting runs still exists but is
    // emptied.
    ASSERT_EQ(::stat(PendingRunsFile(file).c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0); // taken in, and not again by the next reader
    EXPECT_EQ(Open()->Runs(), 5u);
    EXPECT_EQ(warnings, std::vector<std::string>());
}

// A console that dies while it appends leaves its run cut short: that run is lost, never
// the ones before it nor those appended after it before anyone read the history.
TEST_F(HistoryDatabaseTest, ARunCutShortByACrashIsLeftOutAndNoOtherRun)
{
    const std::string pending = PendingRunsFile(file);
    // Overwrites the byte that lies this far from the end, where 1 is the last. Opening for both
    // reading and writing keeps the rest of the content.
    const auto changeByte = [&](off_t fromEnd)
    {
        struct stat status{};
        ASSERT_EQ(::stat(pending.c_str(), &status), 0);
        std::fstream out(pending, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(status.st_size - fromEnd);
        out.put('\x7f');
    };
    const struct
    {
        const char* name;
        // The entries are lambdas with captures, each of its own type, which std::function lets
        // share one field.
        std::function<void()> damage;
    } table[] = {
        {"cut short",
         [&]
         {
             struct stat status{};
             ASSERT_EQ(::stat(pending.c_str(), &status), 0);
             // The file ends with B's run at this point, so the three bytes are missing from that
             // run and not from A's.
             ASSERT_EQ(::truncate(pending.c_str(), status.st_size - 3), 0);
         }},
        {"its end written wrong", [&] { changeByte(2); }},
        {"a byte of its body changed", [&] { changeByte(12); }},
    };
    for (const auto& entry : table)
    {
        SCOPED_TRACE(entry.name);
        ::unlink(file.c_str());
        ::unlink((file + "-wal").c_str());
        ::unlink((file + "-shm").c_str());
        ::unlink(pending.c_str());
        // SQLite's -wal and -shm files went along with the database and the waiting runs; left
        // behind, they would belong to a database that is gone. Each entry therefore starts from
        // an empty history.
        ASSERT_NE(Open(), nullptr);
        ASSERT_TRUE(Append("A", Outcome::Failed));
        ASSERT_TRUE(Append("B", Outcome::Failed));
        entry.damage();
        // C is written straight after the damaged bytes, so a reader has to find where a sound run
        // begins again, not stop at the first bad one.
        ASSERT_TRUE(Append("C", Outcome::Failed));
        ASSERT_TRUE(Append("D", Outcome::Failed));
        auto database = Open();
        ASSERT_NE(database, nullptr);
        // B is the one that was damaged; A before it and C and D after it are all there.
        EXPECT_EQ(database->LastFailed(), (std::set<std::string>{"A", "C", "D"}));
        EXPECT_EQ(database->Runs(), 3u);
    }
}

// More runs than are kept may wait (nobody read the history for a while): the newest go in.
TEST_F(HistoryDatabaseTest, OfManyRunsThatWaitTheNewestAreKept)
{
    HistoryDatabase::Settings settings;
    settings.keepRuns = 3;
    ASSERT_NE(Open(settings), nullptr);
    for (int index = 0; index < 10; ++index)
    {
        // The index is also the start time, so Case9 is the newest both by its place in the file
        // and by its start.
        ASSERT_TRUE(Append("Case" + std::to_string(index), Outcome::Failed, index));
    }
    auto database = Open(settings);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->Runs(), 3u);
    // Ten runs wait and three are kept: 7, 8 and 9.
    EXPECT_EQ(database->LastFailed(), (std::set<std::string>{"Case7", "Case8", "Case9"}));
}

TEST_F(HistoryDatabaseTest, ConsolesAppendingAtOnceLoseNoRun)
{
    ASSERT_NE(Open(), nullptr);
    std::vector<std::thread> consoles;
    std::atomic<int> failed{0};
    for (int console = 0; console < 8; ++console)
    {
        // The thread's number is captured by value, as the loop changes it while the threads run.
        consoles.emplace_back(
            [&, console]
            {
                for (int run = 0; run < 10; ++run)
                {
                    // Append builds its run and batch locally and just reads the fixture's path,
                    // so the threads can share the fixture; a failure goes into the atomic
                    // counter.
                    failed += Append("C" + std::to_string(console) + "." + std::to_string(run),
                                     Outcome::Failed)
                                  ? 0
                                  : 1;
                }
            });
    }
    // A reader in the middle takes what waits so far; the rest waits for the next.
    EXPECT_NE(Open(), nullptr);
    for (std::thread& console : consoles)
    {
        console.join();
    }
    EXPECT_EQ(failed, 0);
    HistoryDatabase::Settings settings;
    // Above the 80 runs appended, so that pruning removes none of them.
    settings.keepRuns = 1000;
    auto database = Open(settings);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->Runs(), 80u);
    // Every run has a case of its own, so 80 failed cases mean that each run arrived, and not
    // merely that the count is right.
    EXPECT_EQ(database->LastFailed().size(), 80u);
}

// A reader that dies after its transaction and before it empties the file leaves the runs
// it took waiting: the readers after it take none of them again, alone or at once, and take
// every run appended since, identical ones included.
TEST_F(HistoryDatabaseTest, RunsLeftWaitingByAReaderThatDiedGoInOnce)
{
    ASSERT_NE(Open(), nullptr);
    const std::string pending = PendingRunsFile(file);
    // Saves the waiting bytes, lets a reader take the runs in, then writes the bytes back. That is
    // the state a reader leaves if it dies between its commit and the emptying of the file.
    const auto dieBeforeEmptying = [&]
    {
        const std::string waiting = Contents(pending);
        auto reader = Open();
        ASSERT_NE(reader, nullptr);
        reader->Runs();
        std::ofstream(pending, std::ios::binary | std::ios::trunc) << waiting;
    };
    // Alike in every byte but their ids, as the runs of consoles started at once are.
    ASSERT_TRUE(Append("A", Outcome::Failed));
    ASSERT_TRUE(Append("A", Outcome::Failed));
    dieBeforeEmptying();
    ASSERT_TRUE(Append("B", Outcome::Failed));
    // The file holds both runs of A, already taken, and the new B: 2 + 1 = 3. Taking them by
    // content would merge the two As, and taking them blindly would give 5.
    EXPECT_EQ(Open()->Runs(), 3u);
    ASSERT_TRUE(Append("A", Outcome::Failed));
    // This A looks like the first two but is a run of its own, so it counts.
    EXPECT_EQ(Open()->Runs(), 4u);

    ASSERT_TRUE(Append("C", Outcome::Failed));
    dieBeforeEmptying();
    std::vector<std::thread> consoles;
    std::atomic<int> failed{0};
    for (int console = 0; console < 8; ++console)
    {
        consoles.emplace_back(
            [&]
            {
                failed += Append("D", Outcome::Failed) ? 0 : 1;
                // Opens with a handler of its own and not through the fixture, whose vector of
                // warnings must not be changed by several threads at once; any warning counts as a
                // failure.
                auto reader = HistoryDatabase::Open(file, {}, [&](const std::string&) { ++failed; });
                failed += reader == nullptr ? 1 : 0;
            });
    }
    for (std::thread& console : consoles)
    {
        console.join();
    }
    EXPECT_EQ(failed, 0);
    auto database = Open();
    // Three runs of A, one of B, one of C and eight of D make 13. C was left waiting after it had
    // been taken, and none of the eight readers may add it again.
    EXPECT_EQ(database->Runs(), 13u);
    EXPECT_EQ(database->LastFailed(), (std::set<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(warnings, std::vector<std::string>());
    EXPECT_TRUE(HistoryDatabase::Ready(file)) << "what notes the taken runs changed the schema";
}

// Only a file this console made itself lets a run wait beside it; any other goes through
// SQLite, which makes it, warns or moves it aside as a history that cannot be used.
TEST_F(HistoryDatabaseTest, OnlyAHistoryOfThisSchemaLetsARunWait)
{
    // Ready must say no for a file that does not exist, as a run left beside it would have no
    // history to go into.
    EXPECT_FALSE(HistoryDatabase::Ready(file)); // none yet
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(HistoryDatabase::Ready(file));
    const std::string directoryFile = directory / "a-directory";
    ::mkdir(directoryFile.c_str(), 0700);
    EXPECT_FALSE(HistoryDatabase::Ready(directoryFile));
    const std::string garbage = directory / "garbage.db";
    std::ofstream(garbage) << std::string(4096, 'x');
    EXPECT_FALSE(HistoryDatabase::Ready(garbage));
    const std::string other = directory / "other.db";
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &database), SQLITE_OK);
    // A sound database in WAL mode with another schema number: being readable by SQLite is not
    // enough.
    EXPECT_EQ(sqlite3_exec(database, "PRAGMA journal_mode=WAL; PRAGMA user_version=7; "
                                     "CREATE TABLE t(x)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    EXPECT_FALSE(HistoryDatabase::Ready(other));
}

} // namespace
