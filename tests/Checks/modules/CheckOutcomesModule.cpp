// A client module for what a case's run comes to: exceptions that escape a body,
// expectations collected over a body, and the context lines failures carry. The tests
// compare the transcripts of its runs; a comment "at:<name>" marks the line a message names.
#include <Teluv/UnitTesting.h>

#include <stdexcept>
#include <string>

namespace
{

int Lookup(int index)
{
    if (index < 0 || index > 2)
    {
        // Not std::to_string, whose digit table would keep the module loaded.
        throw std::out_of_range(std::string("no value at ") + static_cast<char>('0' + index));
    }
    return index + 1;
}

void CheckPositive(int value)
{
    TELUV_SCOPED_TRACE("checking " << value); // at:trace
    TELUV_EXPECT_GT(value, 0);                // at:helper
}

} // namespace

TELUV_SUITE(Outcomes)
{
    TELUV_SUITE(Escapes)
    {
        TELUV_CASE(StandardException) // at:escape-standard
        {
            TELUV_CHECK_EQ(Lookup(0), 1);
            Lookup(7);
        }
        TELUV_CASE(OtherType) // at:escape-other
        {
            throw 42;
        }
        // Expectations that failed before the exception come first.
        TELUV_CASE(AfterAnExpectation) // at:escape-after
        {
            TELUV_EXPECT(Lookup(0) == 2); // at:escape-expect
            throw std::runtime_error("gave up");
        }
        TELUV_CASE(TheRunGoesOn)
        {
            TELUV_CHECK_EQ(Lookup(2), 3);
        }
    }

    TELUV_SUITE(Expectations)
    {
        TELUV_CASE(AllFailuresInOrder, context)
        {
            const std::string name = "widget";
            TELUV_EXPECT_EQ(name.size(), 5u);                            // at:expect-eq
            TELUV_EXPECT(name == "widget");                              // passes
            TELUV_EXPECT_THAT(name, Teluv::Matchers::StartsWith("gad")); // at:expect-that
            TELUV_EXPECT_THROWS(Lookup(1));                              // at:expect-throws
            TELUV_EXPECT_NEAR(0.5, 0.25, 0.125);                         // at:expect-near
            context.TraceOut() << u"the body went on\n";
        }
        TELUV_CASE(ThenAFatalCheck, context)
        {
            TELUV_EXPECT_EQ(Lookup(0), 0); // at:then-expect
            TELUV_CHECK_EQ(Lookup(1), 0);  // at:then-check
            context.TraceOut() << u"never written\n";
        }
        // A table checked row by row: every bad row is reported, not only the first.
        TELUV_CASE(EveryBadRow)
        {
            const int rows[] = {4, -1, 7, 0};
            for (const int row : rows)
            {
                CheckPositive(row);
            }
        }
        TELUV_CASE(AllPass)
        {
            TELUV_EXPECT_EQ(Lookup(0), 1);
            TELUV_EXPECT_APPROX(0.1 + 0.2, 0.3);
        }
    }

    TELUV_SUITE(Context)
    {
        TELUV_CASE(InfoAndCapture)
        {
            const int width = 3;
            const std::string label = "box";
            TELUV_INFO("shape " << 2 << " of " << label);
            TELUV_CAPTURE(width, label.size());
            TELUV_CHECK_EQ(width * 2, 7); // at:info
        }
        // A line lasts to the end of its block.
        TELUV_CASE(EndsWithItsScope)
        {
            {
                TELUV_INFO("inside the block");
            }
            TELUV_INFO("outside the block");
            TELUV_CHECK(false); // at:scope
        }
    }
}
