// A test module for the Bazel example: a few cases in nested suites, spread over shards.
#include <Teluv/UnitTesting.h>

namespace
{

int Area(int width, int height)
{
    return width * height;
}

} // namespace

TELUV_SUITE(Geometry)
{
    TELUV_SUITE(Rectangle)
    {
        TELUV_CASE(Area)
        {
            TELUV_CHECK_EQ(Area(3, 4), 12);
        }
        TELUV_CASE(EmptyArea)
        {
            TELUV_CHECK_EQ(Area(0, 4), 0);
        }
        TELUV_CASE(Square)
        {
            TELUV_CHECK_EQ(Area(5, 5), 25);
        }
    }
    TELUV_SUITE(Perimeter)
    {
        TELUV_CASE(Rectangle)
        {
            TELUV_CHECK_EQ(2 * (3 + 4), 14);
        }
        TELUV_CASE(Square)
        {
            TELUV_CHECK_EQ(4 * 5, 20);
        }
    }
    TELUV_CASE(Origin)
    {
        TELUV_CHECK(Area(0, 0) == 0);
    }
}

TELUV_CASE(Units)
{
    TELUV_CHECK_EQ(Area(1, 1), 1);
}
