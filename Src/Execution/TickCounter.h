#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#elif !defined(__aarch64__)
#include <time.h>
#endif

// The processor's free-running tick counter, read without a system call.
namespace Teluv::TickCounter
{

inline std::uint64_t Read() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    // One rdtsc: the two 32-bit halves it delivers, joined.
    return __rdtsc();
#elif defined(__aarch64__)
    std::uint64_t ticks;
    asm volatile("mrs %0, cntvct_el0" : "=r"(ticks));
    return ticks;
#else
    // No counter register: the cheapest monotonic clock there is, counted in its own units.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
#endif
}

} // namespace Teluv::TickCounter
