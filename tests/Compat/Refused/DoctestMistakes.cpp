// Must not compile: checks through <Teluv/compat/doctest.h> that doctest refuses too. The
// line that holds one ends with its name; the compiler's first error must name that line.
#include <Teluv/compat/doctest.h>

namespace
{

struct Opaque // neither comparable nor a truth
{
    int value;
};

} // namespace

TEST_CASE("mistakes")
{
    [[maybe_unused]] const Opaque opaque{1};
    [[maybe_unused]] int number = 0;
    [[maybe_unused]] int* pointer = nullptr;
#if defined(MISTAKE_ComparisonWithoutEquality)
    CHECK_EQ(opaque, opaque); // ComparisonWithoutEquality
#elif defined(MISTAKE_IntVariableWithPointer)
    REQUIRE(pointer != number); // IntVariableWithPointer
#elif defined(MISTAKE_IntVariableWithPointerEq)
    CHECK_EQ(number, pointer); // IntVariableWithPointerEq
#elif defined(MISTAKE_NonZeroLiteralWithPointer)
    CHECK_EQ(1, pointer); // NonZeroLiteralWithPointer
#elif defined(MISTAKE_ValueThatIsNoTruth)
    CHECK(opaque); // ValueThatIsNoTruth
#endif
}
