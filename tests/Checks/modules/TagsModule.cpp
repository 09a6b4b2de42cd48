// Every kind of case with and without tags, TELUV_TAGS before and after TELUV_IN_SUITE: the
// declarations whose file, line and tags listings, reports and CTest labels show. Each
// declaration's line ends with its marker.
#include <Teluv/UnitTesting.h>

#include <string>

namespace
{

struct Counter
{
    int count = 0;
};

} // namespace

TELUV_SUITE(Tags)
{
    TELUV_CASE(Plain) {} // at:plain
    TELUV_CASE(Slow, TELUV_TAGS("slow")) {} // at:slow
    TELUV_CASE("Free text", TELUV_TAGS("slow", "net"), context) // at:free
    {
        context.TraceOut() << u"traced\n";
    }
    TELUV_CASE_SHOULD_FAIL(Known, TELUV_TAGS("bug")) // at:known
    {
        TELUV_FAIL("known");
    }
    TELUV_CASE_DISABLED(Off, TELUV_TAGS("slow")) {} // at:off
    TELUV_FIXTURE_CASE(Counter, Counted, TELUV_TAGS("fixture")) // at:counted
    {
        TELUV_CHECK_EQ(count, 0);
    }
    TELUV_CASES(Rows, TELUV_TAGS("rows", "slow"), row, 1, 2) // at:rows
    {
        TELUV_CHECK(row > 0);
    }
    TELUV_TYPED_CASE(Typed, TELUV_TAGS("typed"), T, int, std::string) {} // at:typed
}

// Written outside the suite's block: the tags go before or after the suite.
TELUV_CASE(After, TELUV_IN_SUITE(Tags), TELUV_TAGS("net")) {} // at:after
TELUV_CASE(Before, TELUV_TAGS("net"), TELUV_IN_SUITE(Tags), context) // at:before
{
    context.TraceOut() << u"before\n";
}
TELUV_FIXTURE_CASE_DISABLED(Counter, Parked, TELUV_IN_SUITE(Tags), TELUV_TAGS("fixture")) {} // at:parked
TELUV_CASES(Listed, TELUV_IN_SUITE(Tags), TELUV_TAGS("rows"), value, 3) {} // at:listed
TELUV_TYPED_CASE_SHOULD_FAIL(Failing, TELUV_TAGS("typed"), TELUV_IN_SUITE(Tags), T, long) // at:failing
{
    TELUV_FAIL("typed failure");
}

// A top-level case, and one whose tags hold what a tag may: any other printable text.
TELUV_CASE(Top, TELUV_TAGS("!mayfail", "a b", "Grüße")) {} // at:top
