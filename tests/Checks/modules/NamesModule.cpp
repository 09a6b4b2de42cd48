// Free-text case names, a suite written twice in one file, and cases that name their suite
// without its block.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(Parsing)
{
    TELUV_CASE("Parse a string argument with value") {}
}

TELUV_SUITE(Other)
{
    TELUV_CASE(Between) {}
}

TELUV_SUITE(Parsing)
{
    TELUV_CASE("Reject an unknown flag, with a message")
    {
        TELUV_FAIL("unknown flag"); // at:unknown
    }
    TELUV_SUITE(Nested)
    {
        TELUV_CASE("Grüße: \"quoted\" text") {}
    }
}

TELUV_CASE("Count the arguments", TELUV_IN_SUITE(Parsing)) {}

// A suite that only TELUV_IN_SUITE names.
TELUV_CASE(Alone, TELUV_IN_SUITE(Fresh), context)
{
    context.TraceOut() << u"in Fresh\n";
}

TELUV_CASE("A top-level case with spaces") {}
