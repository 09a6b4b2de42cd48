#pragma once

#include "Execution/TestLog.h"
#include "Execution/TickCounter.h"

#include <cstdint>

namespace Teluv
{

// Times one run of a case into its log. The counter is read once at construction and
// once in Stop, before the elapsed-time line is formatted; the line goes into the
// in-memory log, so nothing slow lies inside the measurement. Stop is called, not left to a
// destructor, so that an exception from the case meets no cleanup on its way to the
// runner's handler: each such stop costs the unwinder a second pass over the frame.
class TestTimer
{
public:
    explicit TestTimer(TestLog& log) noexcept : mLog(log), mStart(TickCounter::Read()) {}

    void Stop() noexcept { mLog.WriteElapsed(TickCounter::Read() - mStart); }

    TestTimer(const TestTimer&) = delete;
    TestTimer& operator=(const TestTimer&) = delete;

private:
    TestLog& mLog;
    std::uint64_t mStart;
};

} // namespace Teluv
