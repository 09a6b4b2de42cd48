// One module in two files: this file and SuitesSecond.cpp both add to the suite Shapes,
// and each declares top-level tests of its own.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(Shapes)
{
    TELUV_CASE(Circle) {}
    TELUV_SUITE(Polygons)
    {
        TELUV_CASE(Triangle) {}
        TELUV_CASE(Square)
        {
            TELUV_CHECK_EQ(4 * 90, 360);
        }
    }
    TELUV_SUITE(Empty) {}
    TELUV_CASE(Ellipse) {}
}

// Registered under "Zeta": it sorts after every other top-level test of the module,
// although it is declared first here.
TELUV_SUITE(Zeta)
{
    TELUV_CASE(Last) {}
}

TELUV_CASE(Standalone)
{
    TELUV_FAIL("a top-level case"); // at:standalone
}

// The factory that TELUV_SUITE(Shapes) registered, for the test that calls it directly.
extern "C" [[gnu::visibility("default")]] Teluv::TestFactory ShapesFactory()
{
    return &Teluv::Detail::MakeSuite<TeluvSuite_Shapes::TeluvDetailSuiteKey>;
}
