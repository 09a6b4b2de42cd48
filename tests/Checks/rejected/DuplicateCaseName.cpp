// Must not compile: two cases of one name in one suite, here one of them written in a second
// block of the suite, would share a path.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(Twice)
{
    TELUV_CASE(Add) {}
}

TELUV_SUITE(Twice)
{
    TELUV_CASE("Add") {}
}
