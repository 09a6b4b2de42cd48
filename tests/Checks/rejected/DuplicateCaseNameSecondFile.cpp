// Must not link with DuplicateCaseNameFirstFile.cpp.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(AcrossFiles)
{
    TELUV_CASE("Add") {}
}
