// A client test module: suites nested two deep, whose cases pass or report failed checks
// and expectations; a case with sections and a case per row of a table.
#include <Teluv/UnitTesting.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

int Divide(int dividend, int divisor)
{
    return divisor == 0 ? 0 : dividend / divisor;
}

int ParseDigit(const std::string& text)
{
    if (text.size() != 1 || text[0] < '0' || text[0] > '9')
    {
        throw std::invalid_argument("not a digit: " + text);
    }
    return text[0] - '0';
}

} // namespace

// Registered under the path "Arithmetic" while the module loads; the host installs it later.
TELUV_SUITE(Arithmetic)
{
    TELUV_SUITE(Integers)
    {
        TELUV_CASE(Add)
        {
            TELUV_CHECK(2 + 2 == 4);
        }

        TELUV_CASE(Subtract)
        {
            TELUV_CHECK_EQ(7 - 10, -3);
        }

        // Fails on purpose, to show how a failed check reads.
        TELUV_CASE(DivideByZero)
        {
            TELUV_CHECK(Divide(1, 0) == 1);
        }

        // Fails on purpose: every bad row is reported, each with its context line.
        TELUV_CASE(DivisionTable)
        {
            const int rows[][3] = {{6, 3, 2}, {7, 2, 3}, {1, 0, 1}, {9, 3, 4}};
            for (const auto& row : rows)
            {
                TELUV_CAPTURE(row[0], row[1]);
                TELUV_EXPECT_EQ(Divide(row[0], row[1]), row[2]);
            }
        }
    }

    TELUV_SUITE(Parsing)
    {
        TELUV_CASE(Digits)
        {
            TELUV_EXPECT_EQ(ParseDigit("7"), 7);
            TELUV_CHECK_THROWS_WITH(ParseDigit("x"), "not a digit: x");
            TELUV_CHECK_THROWS_WITH_AS(ParseDigit("12"),
                                       Teluv::Matchers::StartsWith("not a digit"),
                                       std::invalid_argument);
        }
    }

    TELUV_SUITE(Fractions)
    {
        TELUV_CASE(GreatestCommonDivisor)
        {
            TELUV_CHECK_EQ(std::gcd(12, 18), 6);
        }

        TELUV_CASE(Halves)
        {
            TELUV_EXPECT_APPROX(1.0 / 3 + 1.0 / 6, 0.5);
        }

        // One case per row: Arithmetic.Fractions.LeastCommonMultiple[coprime] and so on.
        TELUV_CASES(LeastCommonMultiple, row, TELUV_ROW("coprime", std::vector{4, 9, 36}),
                    TELUV_ROW("one divides the other", std::vector{3, 12, 12}),
                    TELUV_ROW("equal", std::vector{7, 7, 7}))
        {
            TELUV_CHECK_EQ(std::lcm(row[0], row[1]), row[2]);
        }
    }

    // The set-up before the sections runs again for each of them.
    TELUV_CASE("Sum of a range")
    {
        std::vector<int> values{1, 2, 3};
        TELUV_SECTION("as it is")
        {
            TELUV_CHECK_EQ(std::accumulate(values.begin(), values.end(), 0), 6);
        }
        TELUV_SECTION("with one more")
        {
            values.push_back(4);
            TELUV_CHECK_EQ(std::accumulate(values.begin(), values.end(), 0), 10);
        }
    }
}
