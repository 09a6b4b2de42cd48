#include "report/TickClock.h"

// The library's own reading of the counter, header only: the same ticks as its log's.
#include "Execution/TickCounter.h"

#include <ctime>

namespace TeluvConsole
{
namespace
{

std::int64_t Monotonic() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

TickClock& TickClock::Instance()
{
    static TickClock clock;
    return clock;
}

TickClock::TickClock() : mStart(Read()) {}

std::uint64_t TickClock::Now() noexcept
{
    return Teluv::TickCounter::Read();
}

TickClock::Reading TickClock::Read() noexcept
{
    // The clock read between two counter readings; their middle is its moment. A reading
    // that a preemption stretched is taken again (a few tries at most).
    Reading best;
    std::uint64_t narrowest = ~std::uint64_t{0};
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const std::uint64_t before = Now();
        const std::int64_t nanoseconds = Monotonic();
        const std::uint64_t after = Now();
        if (after - before < narrowest)
        {
            narrowest = after - before;
            best = {before + (after - before) / 2, nanoseconds};
        }
    }
    return best;
}

double TickClock::TicksPerSecond()
{
    const Reading now = Read();
    if (now.ticks <= mStart.ticks || now.nanoseconds <= mStart.nanoseconds)
    {
        return 0;
    }
    return static_cast<double>(now.ticks - mStart.ticks) * 1e9 /
           static_cast<double>(now.nanoseconds - mStart.nanoseconds);
}

std::chrono::nanoseconds TickClock::Duration(std::uint64_t ticks)
{
    const double rate = TicksPerSecond();
    if (rate <= 0)
    {
        return std::chrono::nanoseconds(0);
    }
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(static_cast<double>(ticks) * 1e9 / rate + 0.5));
}

} // namespace TeluvConsole
