#pragma once

#include <Teluv/UTF16.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Teluv
{

// The runner's table of the log text of every qualified name run so far, so that a second
// case of a name can repeat the first one's lines.
//
// Made for a run of very many distinct names that mostly share a long prefix and whose text
// is one elapsed-time line, in some twenty bytes a name: the names are front-coded
// (Execution/NameCoding.h) in large blocks, each followed by its text when that is the
// usual line alone (its tick count), with a name written in full every kRestart names so
// that any one can be read back; other texts are kept apart. A name is found by its hash
// through buckets of chained entries; the chains and hashes sit in blocks of their own,
// which never move, so the table grows without copying what it holds.
class LogTexts
{
public:
    using Id = std::uint32_t;

    LogTexts();
    ~LogTexts();
    LogTexts(const LogTexts&) = delete;
    LogTexts& operator=(const LogTexts&) = delete;

    // The name's hash. Its bucket is fetched into the cache as well: with very many names
    // it is far from the last one used, and the caller has other work to do before Find.
    std::uint32_t Prepare(std::u16string_view name) const noexcept;
    // The entry of `name`, made with an empty text the first time the name is asked for;
    // `hash` is what Prepare gave for it.
    Id Find(std::u16string_view name, std::uint32_t hash);
    Id Find(std::u16string_view name) { return Find(name, Prepare(name)); }
    // Valid until the table is next used.
    std::u16string_view Text(Id id);
    void SetText(Id id, std::u16string_view text);
    // The same for a text that is one elapsed-time line of these ticks alone (TestLog's
    // WriteElapsed), without reading it.
    void SetTicks(Id id, std::uint64_t ticks);

    std::size_t Size() const noexcept { return mSize; }

private:
    static constexpr Id kNone = 0x7FFFFFFFu; // also the most entries
    static constexpr std::size_t kRestart = 64;
    static constexpr std::size_t kEntriesPerBlock = 4096;
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    // A text field: empty, or the line of these ticks (value 2 * ticks + 1); a text kept
    // apart is marked in the entry's chain link instead.
    static constexpr std::uint32_t kOwnText = 0x80000000u;

    struct Link
    {
        std::uint32_t hash;
        std::uint32_t next; // the next entry of the bucket, or kNone; kOwnText marks a text kept apart
    };
    struct Block
    {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    // Where an entry's bytes begin: a block and an offset in it.
    struct Position
    {
        std::uint32_t block;
        std::uint32_t offset;
    };

    Link& LinkOf(Id id) noexcept { return mLinks[id / kEntriesPerBlock][id % kEntriesPerBlock]; }
    const Link& LinkOf(Id id) const noexcept
    {
        return mLinks[id / kEntriesPerBlock][id % kEntriesPerBlock];
    }
    Id Add(std::u16string_view name, std::uint32_t hash);
    void Grow();
    // Keeps the ticks in the text field of the newest entry, if it can.
    bool KeepTicks(Id id, std::uint64_t ticks) noexcept;
    // The line of these ticks, in mText.
    std::u16string_view ElapsedLine(std::uint64_t ticks);
    // Reads entry `id` into mName; returns where its text field begins.
    const unsigned char* Read(Id id);

    std::size_t mSize = 0;
    std::vector<std::uint32_t> mBuckets; // a power of two long, heads of the chains
    std::vector<std::unique_ptr<Link[]>> mLinks;
    std::vector<Block> mBlocks;
    std::vector<Position> mRestarts; // of entries 0, kRestart, 2 * kRestart...
    UTF16String mLast;               // the name last added, which the next is coded against
    bool mLastTextOpen = false;      // its text field is still the empty one, last in its block
    UTF16String mName;               // the name last read
    UTF16String mText;               // the text last made from ticks
    std::unordered_map<Id, UTF16String> mOwnTexts;
};

} // namespace Teluv
