// A test module for the Bazel example whose one case fails: its test target fails.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(KnownBug)
{
    TELUV_CASE(Holds)
    {
        TELUV_CHECK_EQ(2 + 2, 4);
    }
    TELUV_CASE(RoundingIsOff)
    {
        TELUV_CHECK_EQ(7 / 2, 4);
    }
}
