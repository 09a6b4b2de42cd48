// Table rows and type lists: one case per row and per type, each listed and run alone.
#include <Teluv/UnitTesting.h>

#include <map>
#include <string>
#include <vector>

namespace
{

struct Sum
{
    int a;
    int b;
    int total;
};

} // namespace

TELUV_SUITE(Table)
{
    TELUV_CASES(Add, row, TELUV_ROW("zero", Sum{0, 0, 0}), TELUV_ROW("carry", Sum{9, 1, 10}),
                Sum{2, 2, 5})
    {
        TELUV_CHECK_EQ(row.a + row.b, row.total); // at:add
    }

    TELUV_CASES("Length of text", (text, context), std::string("abc"), std::string())
    {
        context.TraceOut() << u"length " << text.size() << u"\n";
    }

    TELUV_TYPED_CASE(StartsEmpty, T, std::string, std::vector<int>, std::map<int, int>)
    {
        TELUV_CHECK(T().empty());
    }

    TELUV_TYPED_CASE(Zero, (T, context), int, unsigned char, double)
    {
        context.TraceOut() << u"size " << sizeof(T) << u"\n";
        TELUV_CHECK_EQ(T(1), T(0)); // at:zero
    }
}

// Outside every suite, each row is a top-level test of its own.
TELUV_CASES(Loose, value, 1, 2)
{
    TELUV_CHECK_GT(value, 0);
}
