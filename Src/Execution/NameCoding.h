#pragma once

#include <Teluv/UTF16.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Qualified names kept front-coded in bytes: each name as the number of code units it shares
// with the name before it and the units after those. The names of a walk share all but
// their last few units with the one before, so a name costs some four bytes instead of a
// string of its own.
//
// A name is written as: the shared count; the count of the remaining units, doubled, plus
// one when they are not all ASCII; the units, one byte each when ASCII, else two (low
// byte first). Counts are unsigned varints (7 bits a byte, the high bit for "more").
namespace Teluv::NameCoding
{

// The most bytes a varint of 64 bits takes.
constexpr std::size_t kVarintBytes = 10;

template <class Out>
[[gnu::always_inline]] inline void PutVarint(Out& out, std::uint64_t value)
{
    while (value >= 0x80)
    {
        out.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<unsigned char>(value));
}

inline std::uint64_t GetVarint(const unsigned char*& in) noexcept
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7)
    {
        const unsigned char byte = *in++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
        {
            return value;
        }
    }
}

// Compared four units at a time: the names of a walk share some thirty.
inline std::size_t SharedUnits(std::u16string_view a, std::u16string_view b) noexcept
{
    const std::size_t most = a.size() < b.size() ? a.size() : b.size();
    std::size_t shared = 0;
    while (shared + 4 <= most)
    {
        std::uint64_t left;
        std::uint64_t right;
        std::memcpy(&left, a.data() + shared, sizeof left);
        std::memcpy(&right, b.data() + shared, sizeof right);
        if (left != right)
        {
            break;
        }
        shared += 4;
    }
    while (shared < most && a[shared] == b[shared])
    {
        ++shared;
    }
    return shared;
}

// The most bytes `name` takes after any name.
inline std::size_t MostBytes(std::u16string_view name) noexcept
{
    return 2 * kVarintBytes + 2 * name.size();
}

// Writes `name` after `previous` (empty for the first name, or to start afresh).
template <class Out>
void PutName(Out& out, std::u16string_view previous, std::u16string_view name)
{
    const std::size_t shared = SharedUnits(previous, name);
    const std::u16string_view rest = name.substr(shared);
    bool ascii = true;
    for (const char16_t unit : rest)
    {
        ascii = ascii && unit < 0x80;
    }
    PutVarint(out, shared);
    PutVarint(out, 2 * static_cast<std::uint64_t>(rest.size()) + (ascii ? 0 : 1));
    for (const char16_t unit : rest)
    {
        out.push_back(static_cast<unsigned char>(unit));
        if (!ascii)
        {
            out.push_back(static_cast<unsigned char>(unit >> 8));
        }
    }
}

// Reads the name after `name` into `name`.
inline void GetName(const unsigned char*& in, UTF16String& name)
{
    const std::uint64_t shared = GetVarint(in);
    const std::uint64_t rest = GetVarint(in);
    const std::size_t units = static_cast<std::size_t>(rest / 2);
    name.resize(static_cast<std::size_t>(shared) + units);
    char16_t* out = name.data() + shared;
    if ((rest & 1) == 0)
    {
        for (std::size_t index = 0; index < units; ++index)
        {
            *out++ = *in++;
        }
        return;
    }
    for (std::size_t index = 0; index < units; ++index, in += 2)
    {
        *out++ = static_cast<char16_t>(in[0] | (in[1] << 8));
    }
}

} // namespace Teluv::NameCoding
