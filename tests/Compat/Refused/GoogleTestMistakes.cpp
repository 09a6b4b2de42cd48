// Must not compile: checks through <Teluv/compat/gtest.h> that GoogleTest refuses too. The
// line that holds one ends with its name; the compiler's first error must name that line.
#include <Teluv/compat/gtest.h>

namespace
{

struct Opaque // neither comparable nor a truth
{
    int value;
};

} // namespace

TEST(Mistakes, All)
{
    [[maybe_unused]] const Opaque opaque{1};
    [[maybe_unused]] int number = 0;
    [[maybe_unused]] int* pointer = nullptr;
#if defined(MISTAKE_ComparisonWithoutEquality)
    EXPECT_EQ(opaque, opaque); // ComparisonWithoutEquality
#elif defined(MISTAKE_IntVariableWithPointer)
    EXPECT_TRUE(number == pointer); // IntVariableWithPointer
#elif defined(MISTAKE_NonZeroLiteralWithPointer)
    ASSERT_NE(1, pointer); // NonZeroLiteralWithPointer
#elif defined(MISTAKE_ValueThatIsNoTruth)
    EXPECT_TRUE(opaque); // ValueThatIsNoTruth
#endif
}
