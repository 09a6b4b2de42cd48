// Cases of a client module: nested suites, a case at the top, one failing check, two names
// one of which is the other's prefix, which a target path would take together, and tags.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(Shapes)
{
    TELUV_SUITE(Round)
    {
        TELUV_CASE(Circle, TELUV_TAGS("slow"))
        {
            TELUV_CHECK_EQ(2 * 3, 6);
        }
        TELUV_CASE(CircleArea)
        {
            TELUV_CHECK_EQ(3 * 3, 10);
        }
    }
    TELUV_CASE(Square, TELUV_TAGS("slow", "geometry"))
    {
        TELUV_CHECK_EQ(4 * 4, 16);
    }
}

TELUV_CASE(Loose)
{
    TELUV_CHECK_EQ(1, 1);
}
