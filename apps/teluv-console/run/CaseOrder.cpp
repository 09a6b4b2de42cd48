#include "run/CaseOrder.h"

#include <chrono>
#include <random>

namespace TeluvConsole
{

std::uint64_t SeededRandom::Next() noexcept
{
    std::uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t SeededRandom::Below(std::uint64_t bound) noexcept
{
    // The first (2^64 mod bound) values would make the low results likelier.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;)
    {
        const std::uint64_t value = Next();
        if (value >= threshold)
        {
            return value % bound;
        }
    }
}

std::uint32_t FreshSeed()
{
    try
    {
        std::random_device device;
        return static_cast<std::uint32_t>(device());
    }
    catch (const std::exception&)
    {
        // No entropy source: the clock still differs between runs.
        return static_cast<std::uint32_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

} // namespace TeluvConsole
