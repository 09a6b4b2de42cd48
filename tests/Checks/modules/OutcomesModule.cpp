// Skipped cases, cases expected to fail and disabled cases.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(Outcomes)
{
    TELUV_CASE(Passes) {}

    TELUV_CASE(Skipped)
    {
        TELUV_SKIP("needs a network");
        TELUV_FAIL("not reached");
    }

    TELUV_CASE_SHOULD_FAIL(KnownBug)
    {
        TELUV_CHECK_EQ(1 + 1, 3);
    }

    TELUV_CASE_SHOULD_FAIL(FixedBug) {} // at:fixed

    TELUV_CASE_DISABLED(Slow)
    {
        TELUV_FAIL("never runs");
    }

    TELUV_CASE(SkippedInALeaf, context)
    {
        TELUV_SECTION("ready")
        {
            context.TraceOut() << u"ready ran\n";
        }
        TELUV_SECTION("not ready")
        {
            TELUV_SKIP("Grüße & <not ready>");
        }
    }

    // A skip ends the case, but a leaf that failed before still fails it.
    TELUV_CASE(FailedThenSkipped)
    {
        TELUV_SECTION("failing")
        {
            TELUV_FAIL("a leaf failed"); // at:leaf
        }
        TELUV_SECTION("skipping")
        {
            TELUV_SKIP("not run to the end");
        }
    }
}
