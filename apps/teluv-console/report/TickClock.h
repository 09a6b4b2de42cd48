#pragma once

#include <chrono>
#include <cstdint>

namespace TeluvConsole
{

// Turns the clock ticks of the transcript ("Elapsed Time: 2671 clock ticks.") into time.
// The ticks are the processor's counter that the library reads; their rate is measured
// against CLOCK_MONOTONIC, from a reading taken when the program starts to one taken as
// the conversion is asked for. Nothing waits for a longer baseline: a case's ticks are
// converted after it finished, so the baseline always spans the case, and the error of
// the converted duration stays below that of one pair of readings (well under a
// microsecond) however young the program. Every report that shows time (durations,
// JUnit) converts through it.
class TickClock
{
public:
    // The reading at start-up; the first call takes it.
    static TickClock& Instance();

    // Ticks per second, from start-up to now; 0 while no tick or nanosecond separates the
    // two readings.
    double TicksPerSecond();
    // Ticks counted before now, as time; zero while the rate is not known.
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
