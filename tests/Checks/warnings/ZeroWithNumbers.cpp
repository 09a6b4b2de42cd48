// Compiled with -Wzero-as-null-pointer-constant as an error: a literal 0 beside a number is
// a number, on either side of the comparison and in either form of check, so the headers
// take no 0 for a pointer where the expression alone does not.
#include <Teluv/UnitTesting.h>

TELUV_CASE(ZeroWithNumbers)
{
    const int number = 0;
    const long wide = 0;
    const unsigned count = 0;
    TELUV_CHECK(0 == number);
    TELUV_CHECK(number == 0);
    TELUV_CHECK(0L <= wide);
    TELUV_CHECK(0u == count);
    TELUV_CHECK(0 != number + 1);
    TELUV_CHECK_EQ(0, number);
    TELUV_CHECK_EQ(number, 0);
}
