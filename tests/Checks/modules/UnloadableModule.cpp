// A module that is loaded and unloaded while the test runs; its registrations must go
// with it. Built twice, with hidden and with default visibility.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(Unloadable)
{
    TELUV_CASE(Runs) {}
}

namespace
{
TELUV_CASE(UnloadableCase) {}
} // namespace
