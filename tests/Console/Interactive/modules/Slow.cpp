// A case that takes at least 30 ms: whatever the machine, it cannot be shown faster.
#include <Teluv/UnitTesting.h>
#include <time.h>
TELUV_SUITE(Timing)
{
    TELUV_CASE(Quick) {}
    TELUV_CASE(Slow) { timespec pause{0, 30000000}; while (nanosleep(&pause, &pause) != 0) {} }
    TELUV_CASE(Quicker) {}
}
