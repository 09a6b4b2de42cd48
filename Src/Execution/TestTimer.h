#pragma once

#include "Execution/TestLog.h"
#include "Execution/TickCounter.h"

namespace Teluv
{

// Times one run of a case into its log. The counter is read once at construction and
// once at destruction, before the elapsed-time line is formatted; the line goes into the
// in-memory log, so nothing slow lies inside the measurement.
class TestTimer
{
public:
    explicit TestTimer(TestLog& log) noexcept : mLog(log) { mLog.SetStart(TickCounter::Read()); }

    ~TestTimer()
    {
        const std::uint64_t elapsed = TickCounter::Read() - mLog.Start();
        kestova::oUTF16StringStream& out = mLog.Log();
        out << "Elapsed Time: " << static_cast<unsigned long long>(elapsed) << " clock ticks.";
        out.put(out.widen('\n'));
    }

    TestTimer(const TestTimer&) = delete;
    TestTimer& operator=(const TestTimer&) = delete;

private:
    TestLog& mLog;
};

} // namespace Teluv
