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
    HistoryRun run;
    HistoryBatch cases;
};

// Runs that wait beside the history's database, in the file named by PendingRunsFile, to be
// written into it by the next console that reads the history or when they grow large.
// Opening the database, reading its schema, a transaction and the checkpoint at its close
// cost a console's run as much as starting the console does; appending a run here costs a
// write. Each run is one record, checksummed: one cut short by a crash is left out with
// whatever follows it. Writers and the reader that takes the runs hold the file's lock,
// waiting for it at most `wait`.
std::string PendingRunsFile(const std::string& database);

// Appends the run; false when it could not be written whole. `bytes` is then the file's
// size, runs waiting included.
bool AppendPendingRun(const std::string& database, const HistoryRun& run,
                      const HistoryBatch& cases, std::chrono::milliseconds wait,
                      std::size_t& bytes);

// Calls `record` with the runs waiting, oldest first, under the lock; empties the file when
// it returns true. True when nothing waits.
bool TakePendingRuns(const std::string& database, std::chrono::milliseconds wait,
                     const std::function<bool(std::vector<PendingRun>& runs)>& record);

} // namespace TeluvConsole
