// Sections: every leaf runs once with the code on its path around it, a failing leaf does
// not stop its siblings, and each failure names its leaf's path. Also inside a fixture
// case, a row and a type.
#include <Teluv/UnitTesting.h>

#include <vector>

TELUV_SUITE(Sections)
{
    TELUV_CASE(EveryLeafOnce, context)
    {
        context.TraceOut() << u"set-up\n";
        TELUV_GIVEN("two flags")
        {
            context.TraceOut() << u"  two flags\n";
            TELUV_WHEN("both set")
            {
                context.TraceOut() << u"    both set\n";
            }
            TELUV_WHEN("one set")
            {
                context.TraceOut() << u"    one set\n";
                TELUV_THEN("the other is clear")
                {
                    context.TraceOut() << u"      the other is clear\n";
                }
                TELUV_THEN("it counts one")
                {
                    context.TraceOut() << u"      it counts one\n";
                }
            }
        }
        TELUV_SECTION("no flags")
        {
            context.TraceOut() << u"  no flags\n";
        }
        context.TraceOut() << u"tear-down\n";
    }

    TELUV_CASE(FailingLeaves, context)
    {
        TELUV_GIVEN("two flags")
        {
            TELUV_WHEN("both set")
            {
                TELUV_CHECK_EQ(1 + 1, 3); // at:both
            }
            TELUV_WHEN("one set")
            {
                context.TraceOut() << u"one set ran\n";
            }
            TELUV_WHEN("none set")
            {
                TELUV_FAIL("none set"); // at:none
            }
        }
        TELUV_SECTION("after")
        {
            context.TraceOut() << u"after ran\n";
        }
    }

    // A failure outside every section ends the case: no section was reached.
    TELUV_CASE(FailingSetUp, context)
    {
        TELUV_FAIL("set-up"); // at:setup
        TELUV_SECTION("never")
        {
            context.TraceOut() << u"never ran\n";
        }
    }

    // Code after the sections runs in every leaf, and so does its failure.
    TELUV_CASE(FailingAfterSections, context)
    {
        int leaf = 0;
        TELUV_SECTION("first")
        {
            leaf = 1;
        }
        TELUV_SECTION("second")
        {
            leaf = 2;
        }
        context.TraceOut() << u"leaf " << leaf << u"\n";
        TELUV_CHECK_EQ(leaf, 0); // at:after
    }

    struct Numbers
    {
        std::vector<int> values{1};
    };

    TELUV_FIXTURE_CASE(Numbers, InAFixture)
    {
        values.push_back(2);
        TELUV_SECTION("a fresh fixture")
        {
            TELUV_CHECK_EQ(values.size(), 2);
        }
        TELUV_SECTION("again fresh")
        {
            TELUV_CHECK_EQ(values.size(), 2);
        }
    }

    TELUV_CASES(InARow, (row, context), 1, 2)
    {
        TELUV_SECTION("double")
        {
            context.TraceOut() << u"double " << row * 2 << u"\n";
        }
        TELUV_SECTION("negate")
        {
            context.TraceOut() << u"negate " << -row << u"\n";
        }
    }

    TELUV_TYPED_CASE(InAType, (T, context), int, long)
    {
        TELUV_SECTION("zero")
        {
            TELUV_CHECK_EQ(T(), 0);
            context.TraceOut() << u"zero " << sizeof(T) << u"\n";
        }
        TELUV_SECTION("one")
        {
            TELUV_CHECK_EQ(T(1), 2); // at:typed
        }
    }
}
