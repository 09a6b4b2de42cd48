#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace TeluvConsole
{

// How a case ended, as the history keeps it: a small number per row, stable across
// versions of the console (the database outlives them).
enum class HistoryOutcome : std::uint8_t
{
    Passed = 0,
    Failed = 1,   // a failed check, an error or an exception of the case
    Skipped = 2,
    Crashed = 3,  // the worker died under it
    TimedOut = 4,
    Exited = 5,     // the case ended its process
    Interrupted = 6 // the run was stopped while it ran
};

// Varints of at most ten bytes, seven bits a byte, low bits first.
char* PutVarint(char* out, std::uint64_t value) noexcept;
// False, with `in` consumed, when it ends inside a varint.
bool GetVarint(std::string_view& in, std::uint64_t& value) noexcept;

// A run's results while it goes, a few bytes a case whatever the length of its path. The
// file keeps each run's results packed in tree order (outcome, attempts, microseconds, as
// varints) against the list of paths of its tree, each ended by a line feed, which the runs
// of one tree share. Here each path is kept front-coded against the one before (neighbours
// in a tree share all but a few characters), and spelt out in full only for a tree the file
// does not hold yet.
class HistoryBatch
{
public:
    void Add(std::string_view path, HistoryOutcome outcome, unsigned attempts,
             std::chrono::microseconds duration);
    // A duration in the runner's ticks: ConvertTicks makes it time before the batch is
    // recorded, at the one rate the run ends with.
    void AddTicks(std::string_view path, HistoryOutcome outcome, unsigned attempts,
                  std::uint64_t ticks);
    void ConvertTicks(double microsecondsPerTick);

    // Room for `cases` more cases whose paths take `pathBytes` in full.
    void Reserve(std::size_t cases, std::size_t pathBytes);
    // Empty again, the storage kept.
    void Clear() noexcept;

    std::size_t Count() const noexcept { return mCount; }
    // The bytes of the paths in full, line feeds included.
    std::size_t PathBytes() const noexcept { return mPathBytes; }
    // Which tree the paths are: a hash of them in full, the same however they are kept.
    std::int64_t Digest() const;
    // The paths in full, each ended by a line feed.
    std::string Paths() const;
    // Outcome, attempts and duration per case, as varints; only after ConvertTicks when
    // AddTicks was used.
    const std::string& PackedResults() const noexcept { return mResults; }

    // The batch as kept, and made again from that (for runs that wait in a file).
    const std::string& FrontCodedPaths() const noexcept { return mPaths; }
    static HistoryBatch Restore(std::string frontCodedPaths, std::string packedResults,
                                std::size_t count, std::size_t pathBytes);

private:
    void AddPath(std::string_view path);
    template <class Visit>
    void EachPath(Visit visit) const;

    std::string mPaths;   // per case: shared prefix length, suffix length, suffix
    std::string mLast;    // the path added last, in full
    std::string mResults; // per case: outcome (with kTicks), attempts, duration
    std::size_t mCount = 0;
    std::size_t mPathBytes = 0;
    bool mTicks = false;
};

} // namespace TeluvConsole
