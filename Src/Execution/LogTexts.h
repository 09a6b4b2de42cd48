#pragma once

#include <Teluv/UTF16.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace Teluv
{

// The runner's table of the log text of every qualified name run so far, so that a second
// case of a name can repeat the first one's lines.
//
// Made for a run of very many distinct names that mostly share a long prefix: an ordered
// map compares along that prefix at every level, and a node-based hash map allocates a node
// per name (and, without its hash kept, hashes the names again as it grows). Here a name is
// hashed once; the slots hold the hash beside the entry's index, so growing reads no name.
// Names and first texts are copied into large shared blocks, so a name costs no allocation
// of its own. A text set a second time (a name that runs again) moves to a string of its
// own, which grows as usual: it may grow again.
class LogTexts
{
public:
    using Id = std::uint32_t;

    LogTexts();
    ~LogTexts();
    LogTexts(const LogTexts&) = delete;
    LogTexts& operator=(const LogTexts&) = delete;

    // The name's hash. Its slot is fetched into the cache as well: with very many names the
    // slot is far from the last one used, and the caller has other work to do before Find.
    std::uint32_t Prepare(std::u16string_view name) const noexcept;
    // The entry of `name`, made with an empty text the first time the name is asked for;
    // `hash` is what Prepare gave for it.
    Id Find(std::u16string_view name, std::uint32_t hash);
    Id Find(std::u16string_view name) { return Find(name, Prepare(name)); }
    std::u16string_view Text(Id id) const noexcept;
    void SetText(Id id, std::u16string_view text);

    std::size_t Size() const noexcept { return mEntries.size(); }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    // A text set a second time keeps this in mTextLength; mText then points at its string.
    static constexpr std::uint32_t kOwnString = UINT32_MAX;

    struct Entry
    {
        const char16_t* mName;
        const void* mText; // units in a block, or the UTF16String of a text set again
        std::uint32_t mNameLength;
        std::uint32_t mTextLength;
    };

    struct Slot
    {
        std::uint32_t mHash;  // the name's hash, folded to 32 bits; its low bits pick the slot
        std::uint32_t mIndex; // into mEntries; kEmpty when free
    };

    const char16_t* Keep(std::u16string_view text);
    void Grow();

    std::vector<Entry> mEntries;
    std::vector<Slot> mSlots; // a power of two long, at most half in use
    std::vector<std::unique_ptr<char16_t[]>> mBlocks;
    std::vector<std::unique_ptr<char16_t[]>> mLargeBlocks; // one text each
    char16_t* mCursor = nullptr;                           // free room in the newest of mBlocks
    std::size_t mRoom = 0;
    std::deque<UTF16String> mOwnStrings;
};

} // namespace Teluv
