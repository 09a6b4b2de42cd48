// With default visibility GCC makes the inline variable an STB_GNU_UNIQUE symbol, which
// keeps the module from ever being unloaded.
#include <Teluv/UnitTesting.h>
inline int gCalls = 0;
TELUV_SUITE(Unique) { TELUV_CASE(One) { ++gCalls; } }
