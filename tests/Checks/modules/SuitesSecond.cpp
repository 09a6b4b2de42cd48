// The second file of the module that SuitesFirst.cpp begins.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(Shapes)
{
    TELUV_SUITE(Polygons)
    {
        TELUV_CASE(Hexagon) {}
    }
    TELUV_CASE(Line) {}
}

TELUV_SUITE(Alpha)
{
    TELUV_SUITE(Inner)
    {
        TELUV_SUITE(Deepest)
        {
            TELUV_CASE(Leaf) {}
        }
    }
}

// A suite of this file alone.
namespace
{
TELUV_SUITE(Local)
{
    TELUV_CASE(Inside) {}
}
} // namespace
