// A client test module: suites nested two deep, whose cases pass or report a failed check.
#include <Teluv/UnitTesting.h>

#include <numeric>

namespace
{

int Divide(int dividend, int divisor)
{
    return divisor == 0 ? 0 : dividend / divisor;
}

} // namespace

// Registered under the path "Arithmetic" while the module loads; the host installs it later.
TELUV_SUITE(Arithmetic)
{
    TELUV_SUITE(Integers)
    {
        TELUV_CASE(Add)
        {
            TELUV_CHECK_EQ(2 + 2, 4);
        }

        TELUV_CASE(Subtract)
        {
            TELUV_CHECK_EQ(7 - 10, -3);
        }

        // Fails on purpose, to show how a failed check reads.
        TELUV_CASE(DivideByZero)
        {
            TELUV_CHECK_EQ(Divide(1, 0), 1);
        }
    }

    TELUV_SUITE(Fractions)
    {
        TELUV_CASE(GreatestCommonDivisor)
        {
            TELUV_CHECK_EQ(std::gcd(12, 18), 6);
        }
    }
}
