// Failures as doctest means them: REQUIRE ends the case, C strings by address, a case
// expected to fail that passes.
#include <Teluv/compat/doctest.h>

TEST_SUITE("doctest")
{
    TEST_CASE("REQUIRE ends the case")
    {
        REQUIRE(1 == 2);
        CHECK(3 == 4);
    }

    TEST_CASE("C strings compare by address")
    {
        const char first[] = "text";
        const char second[] = "text";
        const char* a = first;
        const char* b = second;
        CHECK(a == b);
        CHECK_MESSAGE(a != b, "never shown");
    }

    TEST_CASE("passes though expected to fail" * doctest::should_fail())
    {
        CHECK(1 == 1);
    }
}
