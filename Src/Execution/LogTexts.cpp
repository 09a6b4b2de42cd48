#include "Execution/LogTexts.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace Teluv
{
namespace
{

// 64 KiB: a block holds the name and text of some five hundred cases.
constexpr std::size_t kBlockUnits = 32 * 1024;
// A longer text gets a block of its own, so the shared blocks waste little at their ends.
constexpr std::size_t kLargestShared = kBlockUnits / 8;

std::uint32_t HashOf(std::u16string_view name) noexcept
{
    const std::size_t hash = std::hash<std::u16string_view>()(name);
    return static_cast<std::uint32_t>(hash ^ (static_cast<std::uint64_t>(hash) >> 32));
}

} // namespace

LogTexts::LogTexts() = default;

LogTexts::~LogTexts() = default;

std::uint32_t LogTexts::Prepare(std::u16string_view name) const noexcept
{
    const std::uint32_t hash = HashOf(name);
    if (!mSlots.empty())
    {
        __builtin_prefetch(&mSlots[hash & (mSlots.size() - 1)]);
    }
    return hash;
}

LogTexts::Id LogTexts::Find(std::u16string_view name, std::uint32_t hash)
{
    if (2 * (mEntries.size() + 1) > mSlots.size())
    {
        Grow();
    }
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask)
    {
        Slot& slot = mSlots[index];
        if (slot.mIndex == kEmpty)
        {
            const Id id = static_cast<Id>(mEntries.size());
            mEntries.push_back(
                Entry{Keep(name), nullptr, static_cast<std::uint32_t>(name.size()), 0});
            slot = Slot{hash, id};
            return id;
        }
        if (slot.mHash == hash)
        {
            const Entry& entry = mEntries[slot.mIndex];
            if (std::u16string_view(entry.mName, entry.mNameLength) == name)
            {
                return slot.mIndex;
            }
        }
    }
}

std::u16string_view LogTexts::Text(Id id) const noexcept
{
    const Entry& entry = mEntries[id];
    if (entry.mTextLength == kOwnString)
    {
        return *static_cast<const UTF16String*>(entry.mText);
    }
    return {static_cast<const char16_t*>(entry.mText), entry.mTextLength};
}

void LogTexts::SetText(Id id, std::u16string_view text)
{
    Entry& entry = mEntries[id];
    if (entry.mTextLength == kOwnString)
    {
        static_cast<UTF16String*>(const_cast<void*>(entry.mText))->assign(text);
        return;
    }
    if (entry.mText == nullptr && text.size() < kOwnString)
    {
        entry.mText = Keep(text);
        entry.mTextLength = static_cast<std::uint32_t>(text.size());
        return;
    }
    // Set again: the name ran before. Its text moves to a string of its own rather than be
    // copied anew into the blocks each time it grows.
    UTF16String& own = mOwnStrings.emplace_back(text);
    entry.mText = &own;
    entry.mTextLength = kOwnString;
}

// A copy of `text` in the blocks, valid as long as the table.
const char16_t* LogTexts::Keep(std::u16string_view text)
{
    if (text.size() > kLargestShared)
    {
        mLargeBlocks.push_back(std::make_unique_for_overwrite<char16_t[]>(text.size()));
        std::copy(text.begin(), text.end(), mLargeBlocks.back().get());
        return mLargeBlocks.back().get();
    }
    if (text.size() > mRoom)
    {
        mBlocks.push_back(std::make_unique_for_overwrite<char16_t[]>(kBlockUnits));
        mCursor = mBlocks.back().get();
        mRoom = kBlockUnits;
    }
    char16_t* const copy = mCursor;
    std::copy(text.begin(), text.end(), copy);
    mCursor += text.size();
    mRoom -= text.size();
    return copy;
}

void LogTexts::Grow()
{
    if (mEntries.size() >= kEmpty / 4)
    {
        throw std::length_error("Teluv::LogTexts: too many names");
    }
    std::vector<Slot> slots(mSlots.empty() ? 64 : 2 * mSlots.size(), Slot{0, kEmpty});
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : mSlots)
    {
        if (slot.mIndex != kEmpty)
        {
            std::size_t index = slot.mHash & mask;
            while (slots[index].mIndex != kEmpty)
            {
                index = (index + 1) & mask;
            }
            slots[index] = slot;
        }
    }
    mSlots.swap(slots);
}

} // namespace Teluv
