#pragma once

#include "history/HistoryBatch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TeluvConsole
{

struct HistoryRun
{
    std::int64_t startedMilliseconds = 0; // since the epoch
    std::string path;                     // the test.run argument
    std::string options;                  // the command line, as given
    std::optional<std::int64_t> seed;     // null until runs have one
    std::string modules;                  // one line per module: path, size, modification time
};

struct PendingRun
{
    std::uint64_t id = 0; // random, one per appended run
    HistoryRun run;
    HistoryBatch cases;
};

// Runs that wait beside the history's database, in the file named by PendingRunsFile, to be
// written into it by the next console that reads the history or when they grow large.
// Opening the database, reading its schema, a transaction and the checkpoint at its close
// cost a console's run as much as starting the console does; appending a run here costs a
// write. Each run is one record, checksummed and ended by its size: one that a crash cut
// short is left out, and the next writer puts its run in its place. Each run carries a random
// id, which the reader notes in the database with the runs it takes: one that dies before
// it empties the file leaves them here, and the next reader passes over them. Writers and
// the reader that takes the runs hold the file's lock, waiting for it at most `wait`.
std::string PendingRunsFile(const std::string& database);

// Appends the run; false when it could not be written whole. `bytes` is then the file's
// size, runs waiting included.
bool AppendPendingRun(const std::string& database, const HistoryRun& run,
                      const HistoryBatch& cases, std::chrono::milliseconds wait,
                      std::size_t& bytes);

// The runs waiting beside a history, oldest first, the file locked while this lives. Only
// the one run in hand is in memory.
class PendingRuns
{
public:
    PendingRuns(const std::string& database, std::chrono::milliseconds wait);
    ~PendingRuns();
    PendingRuns(const PendingRuns&) = delete;
    PendingRuns& operator=(const PendingRuns&) = delete;

    // Nothing waits, or the file could not be locked in time.
    bool Empty() const noexcept { return mRecords.empty(); }
    // The ids of every whole run in the file, those KeepLast passes over included.
    std::vector<std::uint64_t> Ids() const;
    // Skips to the last `keep` runs: older ones would be pruned as soon as written.
    void KeepLast(std::size_t keep) noexcept;
    // The next run; false at the end. A run cut short by a crash is left out.
    bool Next(PendingRun& run);
    // Empties the file, once what it held is written elsewhere.
    bool Clear();

private:
    struct Record
    {
        std::uint64_t offset; // of the body
        std::uint32_t size;
        std::uint64_t checksum;
        std::uint64_t id;
    };
    bool Read(const Record& record, PendingRun& run);
    int mDescriptor = -1;
    std::vector<Record> mRecords;
    std::size_t mNext = 0;
    std::string mBody;
};

} // namespace TeluvConsole
