#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace TeluvConsole
{

// A hash fed a piece at a time, eight bytes at a step (taken as little-endian, so that a
// file's value is the same on every machine): the digest of a tree's paths, a few hundred
// kilobytes for a large tree, and the checksum of a waiting run.
class WordHash
{
public:
    static constexpr std::uint64_t kSeed = 14695981039346656037ull;

    explicit WordHash(std::uint64_t seed = kSeed) noexcept : mHash(seed) {}

    void Add(std::string_view bytes) noexcept
    {
        for (; !bytes.empty() && mHeld != 0; bytes.remove_prefix(1))
        {
            Take(bytes.front());
        }
        for (; bytes.size() >= 8; bytes.remove_prefix(8))
        {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data(), sizeof word);
            if constexpr (std::endian::native == std::endian::big)
            {
                word = __builtin_bswap64(word);
            }
            mWord = word;
            Mix();
        }
        for (const char byte : bytes)
        {
            Take(byte);
        }
    }

    // The bytes short of a word are mixed in as one padded with zeros.
    std::uint64_t Finish() noexcept
    {
        Mix();
        return mHash;
    }

private:
    void Take(char byte) noexcept
    {
        mWord |= static_cast<std::uint64_t>(static_cast<unsigned char>(byte)) << (8 * mHeld);
        if (++mHeld == 8)
        {
            Mix();
        }
    }
    void Mix() noexcept
    {
        mHash = (mHash ^ mWord) * 0x9E3779B97F4A7C15ull;
        mHash ^= mHash >> 29;
        mWord = 0;
        mHeld = 0;
    }

    std::uint64_t mHash;
    std::uint64_t mWord = 0;
    unsigned mHeld = 0;
};

} // namespace TeluvConsole
