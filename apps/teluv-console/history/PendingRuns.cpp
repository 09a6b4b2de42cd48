#include "history/PendingRuns.h"

#include "history/WordHash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

constexpr std::uint32_t kMagic = 0x32525054; // "TPR2"
constexpr std::size_t kHeader = 16;          // magic, body size, checksum
// A body starts with its run's id, which is read with the head.
constexpr std::size_t kIdSize = 8;
// After the body: its size with this, which tells a whole record at the end of the file
// from one a crash cut short.
constexpr std::uint64_t kTrailer = 0x5452414C52505431ull;
constexpr std::size_t kTrailerSize = 8;

void PutNumber(std::string& out, std::uint64_t value)
{
    char bytes[10];
    out.append(bytes, static_cast<std::size_t>(PutVarint(bytes, value) - bytes));
}

void PutText(std::string& out, std::string_view text)
{
    PutNumber(out, text.size());
    out += text;
}

bool GetText(std::string_view& in, std::string& text)
{
    std::uint64_t size = 0;
    if (!GetVarint(in, size) || size > in.size())
    {
        return false;
    }
    text.assign(in.substr(0, static_cast<std::size_t>(size)));
    in.remove_prefix(static_cast<std::size_t>(size));
    return true;
}

void PutFixed(char* out, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t index = 0; index < bytes; ++index)
    {
        out[index] = static_cast<char>(value >> (8 * index));
    }
}

std::uint64_t GetFixed(const char* in, std::size_t bytes)
{
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < bytes; ++index)
    {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[index])) << (8 * index);
    }
    return value;
}

// The file open and locked; -1 when it cannot be opened or the lock did not come in time.
int OpenLocked(const std::string& file, int flags, std::chrono::milliseconds wait)
{
    const int descriptor = ::open(file.c_str(), flags | O_CLOEXEC, 0644);
    if (descriptor < 0)
    {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
        {
            ::close(descriptor);
            return -1;
        }
        ::usleep(1000);
    }
    return descriptor;
}

// The body size of the whole record that ends at `end`, if one does.
std::optional<std::uint32_t> RecordEndingAt(int descriptor, std::uint64_t end)
{
    char trailer[kTrailerSize];
    if (end < kHeader + kTrailerSize ||
        ::pread(descriptor, trailer, kTrailerSize, static_cast<off_t>(end - kTrailerSize)) !=
            static_cast<ssize_t>(kTrailerSize))
    {
        return std::nullopt;
    }
    const std::uint64_t size = GetFixed(trailer, 8) ^ kTrailer;
    if (size > end - kHeader - kTrailerSize)
    {
        return std::nullopt;
    }
    char head[kHeader];
    const std::uint64_t start = end - kTrailerSize - size - kHeader;
    if (::pread(descriptor, head, kHeader, static_cast<off_t>(start)) !=
            static_cast<ssize_t>(kHeader) ||
        GetFixed(head, 4) != kMagic || GetFixed(head + 4, 4) != size)
    {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(size);
}

// Each whole record from the start of the file, up to the first that is not.
template <class Visit>
std::uint64_t EachRecord(int descriptor, std::uint64_t size, Visit visit)
{
    std::uint64_t offset = 0;
    while (size - offset >= kHeader + kIdSize + kTrailerSize)
    {
        char head[kHeader + kIdSize];
        if (::pread(descriptor, head, sizeof head, static_cast<off_t>(offset)) !=
                static_cast<ssize_t>(sizeof head) ||
            GetFixed(head, 4) != kMagic)
        {
            break;
        }
        const std::uint64_t body = GetFixed(head + 4, 4);
        const std::uint64_t end = offset + kHeader + body + kTrailerSize;
        if (body < kIdSize || end > size || RecordEndingAt(descriptor, end) != body)
        {
            break;
        }
        visit(offset + kHeader, static_cast<std::uint32_t>(body), GetFixed(head + 8, 8),
              GetFixed(head + kHeader, kIdSize));
        offset = end;
    }
    return offset;
}

std::optional<PendingRun> ParseBody(std::string_view body)
{
    PendingRun pending;
    std::uint64_t started = 0;
    std::uint64_t seed = 0;
    std::uint64_t count = 0;
    std::uint64_t pathBytes = 0;
    std::string paths;
    std::string results;
    if (body.size() < kIdSize)
    {
        return std::nullopt;
    }
    pending.id = GetFixed(body.data(), kIdSize);
    body.remove_prefix(kIdSize);
    if (body.empty() || !GetVarint(body, started))
    {
        return std::nullopt;
    }
    const bool seeded = !body.empty() && body.front() == 1;
    body.remove_prefix(body.empty() ? 0 : 1);
    if ((seeded && !GetVarint(body, seed)) || !GetText(body, pending.run.path) ||
        !GetText(body, pending.run.options) || !GetText(body, pending.run.modules) ||
        !GetVarint(body, count) || !GetVarint(body, pathBytes) || !GetText(body, paths) ||
        !GetText(body, results) || !body.empty())
    {
        return std::nullopt;
    }
    pending.run.startedMilliseconds = static_cast<std::int64_t>(started);
    if (seeded)
    {
        pending.run.seed = static_cast<std::int64_t>(seed);
    }
    pending.cases = HistoryBatch::Restore(std::move(paths), std::move(results),
                                          static_cast<std::size_t>(count),
                                          static_cast<std::size_t>(pathBytes));
    return pending;
}

} // namespace

std::string PendingRunsFile(const std::string& database)
{
    return database + "-pending";
}

bool AppendPendingRun(const std::string& database, const HistoryRun& run,
                      const HistoryBatch& cases, std::chrono::milliseconds wait,
                      std::size_t& bytes)
{
    // The id tells this run from an identical one of another console, so that a reader
    // that died before it emptied the file has the next one pass over what it took only.
    std::uint64_t id = 0;
    if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id))
    {
        return false;
    }
    // What is small is packed here; the paths and results go from where the batch keeps
    // them, so that a large run is not copied once more.
    std::string head(kHeader + kIdSize, '\0');
    PutFixed(head.data() + kHeader, id, kIdSize);
    PutNumber(head, static_cast<std::uint64_t>(run.startedMilliseconds));
    head += static_cast<char>(run.seed ? 1 : 0);
    if (run.seed)
    {
        PutNumber(head, static_cast<std::uint64_t>(*run.seed));
    }
    PutText(head, run.path);
    PutText(head, run.options);
    PutText(head, run.modules);
    PutNumber(head, cases.Count());
    PutNumber(head, cases.PathBytes());
    PutNumber(head, cases.FrontCodedPaths().size());
    std::string middle;
    PutNumber(middle, cases.PackedResults().size());
    const std::string_view parts[] = {std::string_view(head).substr(kHeader),
                                      cases.FrontCodedPaths(), middle, cases.PackedResults()};
    WordHash checksum;
    std::size_t body = 0;
    for (const std::string_view part : parts)
    {
        checksum.Add(part);
        body += part.size();
    }
    if (body > 0xFFFFFFFFu)
    {
        return false;
    }
    PutFixed(head.data(), kMagic, 4);
    PutFixed(head.data() + 4, body, 4);
    PutFixed(head.data() + 8, checksum.Finish(), 8);
    char trailer[kTrailerSize];
    PutFixed(trailer, kTrailer ^ body, kTrailerSize);

    const int descriptor =
        OpenLocked(PendingRunsFile(database), O_RDWR | O_APPEND | O_CREAT, wait);
    if (descriptor < 0)
    {
        return false;
    }
    struct stat status{};
    bool written = ::fstat(descriptor, &status) == 0;
    auto before = static_cast<std::size_t>(status.st_size);
    // A run that a crash cut short ends the file: it goes, and this one takes its place.
    if (written && before > 0 && !RecordEndingAt(descriptor, before))
    {
        before = static_cast<std::size_t>(EachRecord(descriptor, before, [](auto...) {}));
        written = ::ftruncate(descriptor, static_cast<off_t>(before)) == 0;
    }
    iovec vector[5] = {{head.data(), head.size()},
                       {const_cast<char*>(parts[1].data()), parts[1].size()},
                       {middle.data(), middle.size()},
                       {const_cast<char*>(parts[3].data()), parts[3].size()},
                       {trailer, kTrailerSize}};
    const std::size_t total = kHeader + body + kTrailerSize;
    if (written)
    {
        // One call, so that a failure leaves at most this record cut short, which is then
        // taken off again: a torn record would hide every later one from the reader.
        const ssize_t done = ::writev(descriptor, vector, 5);
        written = done >= 0 && static_cast<std::size_t>(done) == total;
        if (!written && ::ftruncate(descriptor, static_cast<off_t>(before)) != 0)
        {
            written = false;
        }
    }
    bytes = before + (written ? total : 0);
    ::close(descriptor);
    return written;
}

PendingRuns::PendingRuns(const std::string& database, std::chrono::milliseconds wait)
{
    const std::string file = PendingRunsFile(database);
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0 || status.st_size == 0)
    {
        return;
    }
    mDescriptor = OpenLocked(file, O_RDWR, wait);
    if (mDescriptor < 0 || ::fstat(mDescriptor, &status) != 0)
    {
        return;
    }
    // The records' places from their heads and trailers alone; a body is read when its
    // turn comes.
    EachRecord(mDescriptor, static_cast<std::uint64_t>(status.st_size),
               [&](std::uint64_t offset, std::uint32_t body, std::uint64_t checksum,
                   std::uint64_t id) { mRecords.push_back({offset, body, checksum, id}); });
    if (mRecords.empty())
    {
        // Nothing whole: what is there goes.
        Clear();
    }
}

PendingRuns::~PendingRuns()
{
    if (mDescriptor >= 0)
    {
        ::close(mDescriptor);
    }
}

std::vector<std::uint64_t> PendingRuns::Ids() const
{
    std::vector<std::uint64_t> ids;
    ids.reserve(mRecords.size());
    for (const Record& record : mRecords)
    {
        ids.push_back(record.id);
    }
    return ids;
}

void PendingRuns::KeepLast(std::size_t keep) noexcept
{
    if (mRecords.size() > keep)
    {
        mNext = std::max(mNext, mRecords.size() - keep);
    }
}

bool PendingRuns::Next(PendingRun& run)
{
    // A record whose bytes do not add up is passed over: its neighbours are whole.
    for (; mNext < mRecords.size(); ++mNext)
    {
        if (Read(mRecords[mNext], run))
        {
            ++mNext;
            return true;
        }
    }
    return false;
}

bool PendingRuns::Read(const Record& record, PendingRun& run)
{
    mBody.resize(record.size);
    std::size_t read = 0;
    while (read < mBody.size())
    {
        const ssize_t got = ::pread(mDescriptor, mBody.data() + read, mBody.size() - read,
                                    static_cast<off_t>(record.offset + read));
        if (got <= 0)
        {
            break;
        }
        read += static_cast<std::size_t>(got);
    }
    WordHash checksum;
    checksum.Add(mBody);
    std::optional<PendingRun> parsed;
    if (read != mBody.size() || checksum.Finish() != record.checksum ||
        !(parsed = ParseBody(mBody)))
    {
        return false;
    }
    run = std::move(*parsed);
    return true;
}

bool PendingRuns::Clear()
{
    mRecords.clear();
    mNext = 0;
    return mDescriptor >= 0 && ::ftruncate(mDescriptor, 0) == 0;
}

} // namespace TeluvConsole
