#pragma once

#include "history/HistoryBatch.h"
#include "history/PendingRuns.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace TeluvConsole
{

// One letter per outcome for the history's sequences: P F S C T X I, and R for a case
// that passed only on a retry.
char HistoryLetter(HistoryOutcome outcome, unsigned attempts) noexcept;
bool IsFailure(HistoryOutcome outcome) noexcept;

struct HistoryCase
{
    std::string path; // below the root: "Math.Add"
    HistoryOutcome outcome = HistoryOutcome::Passed;
    unsigned attempts = 1;
    std::chrono::microseconds duration{};
};

// One recorded result of a case.
struct HistoryResult
{
    HistoryOutcome outcome = HistoryOutcome::Passed;
    unsigned attempts = 1;
    std::chrono::microseconds duration{};
};

// One recorded result of a case with the start of its run, for the HTML report's trends.
struct HistoryPoint
{
    HistoryResult result;
    std::int64_t startedMilliseconds = 0; // since the epoch
};

// A case's last runs, oldest first, for history.show.
struct HistoryTrend
{
    std::string path;
    std::string letters; // one per run, see HistoryLetter
    std::chrono::microseconds median{};
    // Runs that passed only on a retry, and changes of outcome between two consecutive runs
    // of the very same modules: what the code alone cannot explain.
    std::size_t flaky = 0;
};

// The run history in one SQLite file. Many consoles may write to one file at once (shards
// on one machine, ctest -j): the file is in WAL mode and a writer waits for another's
// transaction. Nothing here throws or ends a run: every fault (a file that cannot be opened
// or written, locked beyond the wait, a full disk) is one warning through the sink and the
// history goes quiet; a file that is no database is moved aside and started anew.
class HistoryDatabase
{
public:
    using Warning = std::function<void(const std::string&)>;

    struct Settings
    {
        std::chrono::milliseconds busyTimeout{3000};
        std::size_t keepRuns = 100;
        // For tests of a full disk: the most pages the file may grow to; 0 for no limit.
        unsigned maxPages = 0;
    };

    // Null, after a warning, when the file cannot be used. The directory above the file is
    // made when missing.
    static std::unique_ptr<HistoryDatabase> Open(const std::string& file, Settings settings,
                                                 Warning warning);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Whether `file` is a history this console writes, as far as its first bytes tell: a
    // run may then wait beside it (PendingRuns.h) instead of opening it. The file itself is
    // not opened as a database.
    static bool Ready(const std::string& file);

    // One run in one transaction, then runs beyond the kept number are pruned; runs that
    // wait beside the file go in first. False after a warning when it could not be written.
    bool Record(const HistoryRun& run, const HistoryBatch& cases);
    bool Record(const HistoryRun& run, const std::vector<HistoryCase>& cases);

    // Paths whose latest recorded result is a failure.
    std::set<std::string> LastFailed();
    // Each recorded path's latest duration.
    std::map<std::string, std::chrono::microseconds> Durations();
    // The last `runs` results of each case at or below `path` (all cases for an empty
    // one), cases in path order.
    std::vector<HistoryTrend> Trends(const std::string& path, std::size_t runs);
    // The last `runs` results of each of `paths` (below the root: "Math.Add"), oldest
    // first; a path with no recorded result is left out.
    std::map<std::string, std::vector<HistoryPoint>, std::less<>>
    Recent(const std::set<std::string, std::less<>>& paths, std::size_t runs);
    // How many runs the file holds.
    std::size_t Runs();

    const std::string& File() const noexcept { return mFile; }

private:
    HistoryDatabase(std::string file, Settings settings, Warning warning);
    bool Connect();
    void Close() noexcept;
    // The file in WAL mode with the tables made: an SQLite result code.
    int Prepare();
    int PrepareWaiting();
    // The warning for a failed SQLite call; moves a corrupt file aside. Always false.
    bool Fail(const std::string& what, int code, std::string detail = {});
    bool MoveAside(int code);
    // `work` in one transaction: it returns what could not be done, or null. False after a
    // warning when it failed.
    bool Transaction(const std::function<const char*()>& work);
    // The statements of one run, in a transaction; what failed, or null.
    const char* Insert(const HistoryRun& run, const HistoryBatch& cases);
    // Writes the runs that wait beside the file, before anything reads or writes it.
    void RecordPending();
    // In RecordPending's transaction: the ids of the waiting runs that are in the file
    // already, and every waiting run's id noted as taken; what failed, or null.
    const char* Taken(const PendingRuns& pending, std::set<std::int64_t>& taken);
    struct RecordedRun
    {
        std::string modules;
        std::int64_t started = 0;
        std::int64_t tree = 0;
    };
    // Every recorded result, runs newest first, cases in tree order with their place in
    // the tree. False after a warning when the file cannot be read.
    bool EachCase(const std::function<void(const RecordedRun& run, std::size_t position,
                                           std::string_view path,
                                           const HistoryResult& result)>& visit);

    std::string mFile;
    Settings mSettings;
    Warning mWarning;
    sqlite3* mDatabase = nullptr;
    bool mWarned = false;
    std::int64_t mForeignSchema = 0; // the schema version of a file this console cannot use
};

// --history's default: $XDG_STATE_HOME/teluv/history.db, else ~/.local/state/teluv/history.db
// with HOME; empty when neither variable is set.
std::string DefaultHistoryFile(const std::function<const char*(const char*)>& lookup);

} // namespace TeluvConsole
