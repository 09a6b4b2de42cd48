#include "Execution/LogTexts.h"

#include "Execution/NameCoding.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace Teluv
{
namespace
{

constexpr std::u16string_view kBefore = u"Elapsed Time: ";
constexpr std::u16string_view kAfter = u" clock ticks.\n";
// Fewer digits than that always fit twice over in the text field.
constexpr std::size_t kMostDigits = 18;
constexpr std::uint64_t kMostTicks = 1000000000000000000u; // 10 to the kMostDigits

// Every case's name is hashed once: eight bytes at a step, a multiply and a shift each,
// where the standard library's string hash takes four times the instructions.
std::uint32_t HashOf(std::u16string_view name) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    std::size_t size = name.size() * sizeof(char16_t);
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    const auto mix = [&hash](std::uint64_t word)
    {
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    };
    for (; size >= 8; bytes += 8, size -= 8)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, sizeof word);
        mix(word);
    }
    // At most three units are left, taken one by one rather than by a call to memcpy.
    std::uint64_t tail = 0;
    for (std::size_t at = 0; at < size; at += 2)
    {
        tail |= static_cast<std::uint64_t>(bytes[at] | (bytes[at + 1] << 8)) << (8 * at);
    }
    mix(tail);
    return static_cast<std::uint32_t>(hash ^ (hash >> 29));
}

// The ticks of a text that is exactly one elapsed-time line as the runner writes it (no
// leading zero), so that the line made again from them reads the same.
bool TicksOf(std::u16string_view text, std::uint64_t& ticks) noexcept
{
    if (text.size() <= kBefore.size() + kAfter.size() || !text.starts_with(kBefore) ||
        !text.ends_with(kAfter))
    {
        return false;
    }
    const std::u16string_view digits =
        text.substr(kBefore.size(), text.size() - kBefore.size() - kAfter.size());
    if (digits.size() > kMostDigits || (digits.size() > 1 && digits.front() == u'0'))
    {
        return false;
    }
    ticks = 0;
    for (const char16_t digit : digits)
    {
        if (digit < u'0' || digit > u'9')
        {
            return false;
        }
        ticks = 10 * ticks + static_cast<std::uint64_t>(digit - u'0');
    }
    return true;
}

// Room for one more, made ahead so that the push_back after it cannot fail.
template <class Vector>
void MakeRoom(Vector& vector)
{
    if (vector.size() == vector.capacity())
    {
        vector.reserve(2 * vector.size() + 8);
    }
}

// Writes into bytes that are known to have room.
struct Sink
{
    unsigned char* at;
    void push_back(unsigned char byte) noexcept { *at++ = byte; }
};

} // namespace

LogTexts::LogTexts() = default;

LogTexts::~LogTexts() = default;

std::uint32_t LogTexts::Prepare(std::u16string_view name) const noexcept
{
    const std::uint32_t hash = HashOf(name);
    if (!mBuckets.empty())
    {
        __builtin_prefetch(&mBuckets[hash & (mBuckets.size() - 1)]);
    }
    return hash;
}

LogTexts::Id LogTexts::Find(std::u16string_view name, std::uint32_t hash)
{
    if (!mBuckets.empty())
    {
        for (Id id = mBuckets[hash & (mBuckets.size() - 1)]; id != kNone;)
        {
            const Link& link = LinkOf(id);
            if (link.hash == hash)
            {
                Read(id);
                if (mName == name)
                {
                    return id;
                }
            }
            id = link.next & ~kOwnText;
        }
    }
    return Add(name, hash);
}

// Everything that can fail is done before the table changes: a failed allocation leaves it
// as it was.
LogTexts::Id LogTexts::Add(std::u16string_view name, std::uint32_t hash)
{
    if (mSize >= kNone)
    {
        throw std::length_error("Teluv::LogTexts: too many names");
    }
    const Id id = static_cast<Id>(mSize);
    const bool restart = id % kRestart == 0;
    const std::size_t most = NameCoding::MostBytes(name) + NameCoding::kVarintBytes;
    if (mBlocks.empty() || mBlocks.back().size - mBlocks.back().used < most)
    {
        // A name too long for a block gets one of its own size.
        Block block;
        block.size = std::max(most, kBlockBytes);
        block.bytes = std::make_unique_for_overwrite<unsigned char[]>(block.size);
        MakeRoom(mBlocks);
        mBlocks.push_back(std::move(block));
    }
    if (id % kEntriesPerBlock == 0)
    {
        MakeRoom(mLinks);
        mLinks.push_back(std::make_unique_for_overwrite<Link[]>(kEntriesPerBlock));
    }
    if (restart)
    {
        MakeRoom(mRestarts);
    }
    if (mSize >= 2 * mBuckets.size())
    {
        Grow();
    }
    mLast.reserve(name.size());

    Block& block = mBlocks.back();
    if (restart)
    {
        mRestarts.push_back(Position{static_cast<std::uint32_t>(mBlocks.size() - 1),
                                     static_cast<std::uint32_t>(block.used)});
    }
    Sink sink{block.bytes.get() + block.used};
    NameCoding::PutName(sink, restart ? std::u16string_view() : std::u16string_view(mLast), name);
    sink.push_back(0); // the text field: empty
    block.used = static_cast<std::size_t>(sink.at - block.bytes.get());
    mLast.assign(name);
    mLastTextOpen = true;

    std::uint32_t& head = mBuckets[hash & (mBuckets.size() - 1)];
    LinkOf(id) = Link{hash, head};
    head = id;
    ++mSize;
    return id;
}

// Twice the buckets once there are twice as many entries: chains stay short, and the
// buckets cost some three bytes an entry.
void LogTexts::Grow()
{
    std::vector<std::uint32_t> buckets(mBuckets.empty() ? 64 : 2 * mBuckets.size(), kNone);
    const std::size_t mask = buckets.size() - 1;
    for (Id id = 0; id < mSize; ++id)
    {
        Link& link = LinkOf(id);
        std::uint32_t& head = buckets[link.hash & mask];
        link.next = (link.next & kOwnText) | head;
        head = id;
    }
    mBuckets.swap(buckets);
}

const unsigned char* LogTexts::Read(Id id)
{
    Position at = mRestarts[id / kRestart];
    const unsigned char* in = nullptr;
    for (Id entry = id - id % kRestart;; ++entry)
    {
        while (at.offset == mBlocks[at.block].used)
        {
            ++at.block;
            at.offset = 0;
        }
        const unsigned char* const start = mBlocks[at.block].bytes.get();
        in = start + at.offset;
        NameCoding::GetName(in, mName);
        if (entry == id)
        {
            return in;
        }
        NameCoding::GetVarint(in);
        at.offset = static_cast<std::uint32_t>(in - start);
    }
}

std::u16string_view LogTexts::Text(Id id)
{
    if ((LinkOf(id).next & kOwnText) != 0)
    {
        return mOwnTexts.find(id)->second;
    }
    if (id + 1 == mSize && mLastTextOpen)
    {
        return {};
    }
    const unsigned char* field = Read(id);
    const std::uint64_t value = NameCoding::GetVarint(field);
    if (value == 0)
    {
        return {};
    }
    return ElapsedLine(value >> 1);
}

std::u16string_view LogTexts::ElapsedLine(std::uint64_t ticks)
{
    char digits[20];
    const char* const end = std::to_chars(digits, digits + sizeof digits, ticks).ptr;
    mText.assign(kBefore);
    mText.append(static_cast<const char*>(digits), end);
    mText.append(kAfter);
    return mText;
}

bool LogTexts::KeepTicks(Id id, std::uint64_t ticks) noexcept
{
    if ((LinkOf(id).next & kOwnText) != 0 || id + 1 != mSize || !mLastTextOpen ||
        ticks >= kMostTicks)
    {
        return false;
    }
    Block& block = mBlocks.back();
    Sink sink{block.bytes.get() + block.used - 1}; // over the empty field
    NameCoding::PutVarint(sink, 2 * ticks + 1);
    block.used = static_cast<std::size_t>(sink.at - block.bytes.get());
    mLastTextOpen = false;
    return true;
}

void LogTexts::SetText(Id id, std::u16string_view text)
{
    std::uint64_t ticks = 0;
    if (TicksOf(text, ticks) && KeepTicks(id, ticks))
    {
        return;
    }
    mOwnTexts[id].assign(text);
    LinkOf(id).next |= kOwnText;
}

void LogTexts::SetTicks(Id id, std::uint64_t ticks)
{
    if (!KeepTicks(id, ticks))
    {
        SetText(id, ElapsedLine(ticks));
    }
}

} // namespace Teluv
