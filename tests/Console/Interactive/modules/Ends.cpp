// A case of each end that colour must not lose: a skip, a crash and an exit of the process.
#include <Teluv/UnitTesting.h>
#include <cstdlib>
TELUV_SUITE(Ends)
{
    TELUV_CASE(Skips) { TELUV_SKIP("not here"); }
    TELUV_CASE(Aborts) { std::abort(); }
    TELUV_CASE(Exits) { std::exit(3); }
}
