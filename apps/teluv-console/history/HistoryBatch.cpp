/*
 * Packs a run's results into two growing byte strings that advance together: one holds the paths,
 * each stored as its difference from the one before, the other the outcome, attempts and duration
 * of each case. Add and AddTicks append to both, and ConvertTicks later rewrites durations that
 * were given in ticks, which must happen before the packed results are used. Digest and Paths
 * decode the paths again through EachPath, which relies on the case count and on the paths being
 * in the order they were added.
 */
#include "history/HistoryBatch.h"

#include "history/WordHash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace TeluvConsole
{
namespace
{

// Marks a result whose duration is still in ticks; outcomes stay far below it.
constexpr unsigned char kTicks = 0x40;

} // namespace

// Returns the position after the last byte written. The caller provides the room, up to ten bytes.
// 300 becomes 0xAC 0x02: its low seven bits (0x2C) with the continuation bit, then 300 >> 7 = 2.
char* PutVarint(char* out, std::uint64_t value) noexcept
{
    while (value >= 0x80)
    {
        *out++ = static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

// Takes the bytes it reads off the front of `in`, so calls in a row read successive numbers. 0xAC
// 0x02 gives 0x2C + (2 << 7) = 300. The limit on the shift stops it after ten bytes; when it
// returns false, `value` may hold part of a number.
bool GetVarint(std::string_view& in, std::uint64_t& value) noexcept
{
    value = 0;
    for (unsigned shift = 0; shift < 64 && !in.empty(); shift += 7)
    {
        const auto byte = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
        {
            return true;
        }
    }
    return false;
}

void HistoryBatch::AddPath(std::string_view path)
{
    // After "Math.Add", the path "Math.Sub" shares 5 characters and is stored as 5, 3, "Sub". The
    // range ends at the shorter length, so that neither string is read past its end.
    const std::size_t shared = static_cast<std::size_t>(
        std::mismatch(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(path.size(), mLast.size())),
                      mLast.begin())
            .first -
        path.begin());
    // Two varints of at most ten bytes each.
    char lengths[20];
    char* end = PutVarint(lengths, shared);
    end = PutVarint(end, path.size() - shared);
    mPaths.append(lengths, static_cast<std::size_t>(end - lengths));
    mPaths.append(path.substr(shared));
    // Makes mLast equal to `path` by rewriting only what differs; the next path is measured
    // against it.
    mLast.replace(shared, std::string::npos, path.substr(shared));
    // One more for the line feed EachPath adds. The sum has to equal the length of Paths(),
    // because the database looks a tree up by digest and length.
    mPathBytes += path.size() + 1;
}

void HistoryBatch::Add(std::string_view path, HistoryOutcome outcome, unsigned attempts,
                       std::chrono::microseconds duration)
{
    AddPath(path);
    // Packed on the stack and appended once: this runs for every case of every run.
    char packed[30];
    char* end = PutVarint(packed, static_cast<std::uint64_t>(outcome));
    end = PutVarint(end, attempts);
    // A negative duration is stored as 0; cast as it is, it would become an enormous unsigned
    // number.
    end = PutVarint(end, static_cast<std::uint64_t>(std::max<std::int64_t>(0, duration.count())));
    mResults.append(packed, static_cast<std::size_t>(end - packed));
    ++mCount;
}

// The mark goes into the outcome's own byte: Failed is stored as 0x41. That is still below 0x80,
// so it remains a varint of one byte, and clearing the mark leaves what Add would have written.
void HistoryBatch::AddTicks(std::string_view path, HistoryOutcome outcome, unsigned attempts,
                            std::uint64_t ticks)
{
    AddPath(path);
    char packed[30];
    *packed = static_cast<char>(static_cast<unsigned char>(outcome) | kTicks);
    char* end = PutVarint(packed + 1, attempts);
    end = PutVarint(end, ticks);
    mResults.append(packed, static_cast<std::size_t>(end - packed));
    mTicks = true;
    ++mCount;
}

void HistoryBatch::ConvertTicks(double microsecondsPerTick)
{
    if (!mTicks)
    {
        return;
    }
    // Cleared first, so a second call does not scale the durations again.
    mTicks = false;
    // At a microsecond a tick or less a converted duration never takes more bytes than its
    // ticks did, so the results are rewritten where they are, with no second copy of them.
    const bool inPlace = microsecondsPerTick <= 1.0;
    std::string copy;
    std::string& out = inPlace ? mResults : copy;
    if (!inPlace)
    {
        copy.reserve(mResults.size() + mResults.size() / 2);
    }
    // When rewriting in place, this view reads the string being written. Each case is decoded in
    // full before its bytes are replaced, and the output never gets ahead of the input because no
    // case grows.
    std::string_view in(mResults);
    std::size_t written = 0;
    while (!in.empty())
    {
        const auto head = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        std::uint64_t attempts = 0;
        std::uint64_t duration = 0;
        if (!GetVarint(in, attempts) || !GetVarint(in, duration))
        {
            break;
        }
        // Cases from Add carry no mark and keep their microseconds, so both kinds may be mixed in
        // one batch.
        if ((head & kTicks) != 0)
        {
            // Rounds halves up: 7 ticks at 0.5 microseconds are 3.5 and become 4.
            duration = static_cast<std::uint64_t>(
                std::floor(static_cast<double>(duration) * microsecondsPerTick + 0.5));
        }
        char packed[30];
        *packed = static_cast<char>(head & ~kTicks);
        char* end = PutVarint(packed + 1, attempts);
        end = PutVarint(end, duration);
        const auto size = static_cast<std::size_t>(end - packed);
        if (inPlace)
        {
            std::memcpy(mResults.data() + written, packed, size);
        }
        else
        {
            out.append(packed, size);
        }
        written += size;
    }
    if (inPlace)
    {
        // Cuts off the old bytes left behind the shortened results.
        mResults.resize(written);
    }
    else
    {
        mResults = std::move(copy);
    }
}

void HistoryBatch::Reserve(std::size_t cases, std::size_t pathBytes)
{
    // Room that is never written costs no memory; growing a list copies it.
    mResults.reserve(mResults.size() + cases * 6);
    // Full paths with two length bytes each, but no more than 12 bytes a case, since shared
    // prefixes are not stored: 1000 cases with 50000 path bytes reserve 12000. It is an estimate
    // only; the string still grows if needed.
    mPaths.reserve(mPaths.size() + std::min(pathBytes + cases * 2, cases * 12));
}

// mLast has to go with mPaths: decoding starts from an empty path, so the first path added next
// must share nothing.
void HistoryBatch::Clear() noexcept
{
    mPaths.clear();
    mLast.clear();
    mResults.clear();
    mCount = 0;
    mPathBytes = 0;
    mTicks = false;
}

// The count and path bytes must belong to the given strings, as EachPath decodes that many paths
// and Digest mixes in the bytes. Results are taken as already converted, since mTicks stays false.
// With mLast empty, a path added afterwards is stored whole and still decodes.
HistoryBatch HistoryBatch::Restore(std::string frontCodedPaths, std::string packedResults,
                                   std::size_t count, std::size_t pathBytes)
{
    HistoryBatch batch;
    batch.mPaths = std::move(frontCodedPaths);
    batch.mResults = std::move(packedResults);
    batch.mCount = count;
    batch.mPathBytes = pathBytes;
    return batch;
}

// Hands `visit` each path with its line feed, as a view of one reused buffer: it holds only during
// the call.
template <class Visit>
void HistoryBatch::EachPath(Visit visit) const
{
    std::string path;
    std::string_view in(mPaths);
    for (std::size_t index = 0; index < mCount; ++index)
    {
        std::uint64_t shared = 0;
        std::uint64_t suffix = 0;
        GetVarint(in, shared);
        GetVarint(in, suffix);
        // Keeps what this path shares with the one before: "Math.Add" cut to 5 is "Math.", and the
        // suffix "Sub" completes "Math.Sub".
        path.resize(static_cast<std::size_t>(shared));
        path.append(in.substr(0, static_cast<std::size_t>(suffix)));
        // substr above limits itself to what is left, but remove_prefix does not, hence the
        // minimum.
        in.remove_prefix(std::min(in.size(), static_cast<std::size_t>(suffix)));
        path += '\n';
        visit(std::string_view(path));
        // The line feed is not part of the stored path, and the next shared length counts without
        // it.
        path.pop_back();
    }
}

// Hashes path by path, so the full list is never built just to identify the tree. The result is
// signed because the database stores it as a 64-bit integer.
std::int64_t HistoryBatch::Digest() const
{
    WordHash digest(WordHash::kSeed ^ mPathBytes);
    EachPath([&](std::string_view path) { digest.Add(path); });
    return static_cast<std::int64_t>(digest.Finish());
}

std::string HistoryBatch::Paths() const
{
    std::string paths;
    paths.reserve(mPathBytes);
    EachPath([&](std::string_view path) { paths += path; });
    return paths;
}

} // namespace TeluvConsole
