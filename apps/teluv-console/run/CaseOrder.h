#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace TeluvConsole
{

// --order rand with --seed: one permutation per seed on every machine and with every
// standard library, so that a seed printed by one run repeats its order anywhere. The
// numbers are SplitMix64's; a bound is met by rejection, without bias; the shuffle is
// Fisher-Yates from the back. Changing any of the three changes what a seed means.
class SeededRandom
{
public:
    explicit SeededRandom(std::uint64_t seed) noexcept : mState(seed) {}

    std::uint64_t Next() noexcept;
    // Uniform in [0, bound); bound > 0.
    std::uint64_t Below(std::uint64_t bound) noexcept;

private:
    std::uint64_t mState;
};

template <class T>
void Shuffle(std::vector<T>& items, std::uint64_t seed)
{
    SeededRandom random(seed);
    for (std::size_t last = items.size(); last > 1; --last)
    {
        const std::size_t other = static_cast<std::size_t>(random.Below(last));
        if (other != last - 1)
        {
            std::swap(items[last - 1], items[other]);
        }
    }
}

// A seed for a run that was given none: from the system's entropy, in the range --seed
// takes.
std::uint32_t FreshSeed();

} // namespace TeluvConsole
