// A module for --break: checks that fail at lines the test finds by their marks.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(Break)
{
    TELUV_CASE(Passes) { TELUV_CHECK_EQ(1 + 1, 2); }

    TELUV_CASE(Fails)
    {
        const int sum = 2 + 2;
        TELUV_CHECK_EQ(sum, 5); // fails here
    }

    TELUV_CASE(SectionsFail)
    {
        TELUV_SECTION("one") { TELUV_CHECK_EQ(1, 2); } // first section fails here
        TELUV_SECTION("two") { TELUV_CHECK_EQ(3, 4); } // second section fails here
    }
}
