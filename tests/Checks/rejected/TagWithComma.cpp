// A comma would split the tag in a --filter pattern and a CTest label list.
#include <Teluv/UnitTesting.h>

TELUV_CASE(Tagged, TELUV_TAGS("slow,net")) {}
