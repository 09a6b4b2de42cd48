// Must not link with DuplicateCaseNameSecondFile.cpp: each file alone is fine, but both
// give the suite a case of the same name, one as an identifier and one as free text.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(AcrossFiles)
{
    TELUV_CASE(Add) {}
}
