#pragma once

#include <chrono>
#include <cstdint>

namespace TeluvConsole
{

// Turns the clock ticks of the transcript ("Elapsed Time: 2671 clock ticks.") into time.
// The ticks are the processor's counter that the library reads; their rate is measured
// against CLOCK_MONOTONIC, from a reading taken when the program starts to the latest
// one, so it grows more exact the longer the program has run (docs/console.md says how
// exact). Every report that shows time (durations, JUnit) converts through it.
class TickClock
{
public:
    // The reading at start-up; the first call takes it.
    static TickClock& Instance();

    // Ticks per second, from start-up to now; waits until at least 20 ms separate the two
    // readings, so that the first conversion is already good to about 10 ppm.
    double TicksPerSecond();
    std::chrono::nanoseconds Duration(std::uint64_t ticks);

    // The counter now, as the library reads it.
    static std::uint64_t Now() noexcept;

private:
    struct Reading
    {
        std::uint64_t ticks = 0;
        std::int64_t nanoseconds = 0; // CLOCK_MONOTONIC
    };
    TickClock();
    static Reading Read() noexcept;

    Reading mStart;
};

} // namespace TeluvConsole
