// Must not compile: checks through <Teluv/compat/catch2.h> that Catch2 refuses too. The
// line that holds one ends with its name; the compiler's first error must name that line.
#include <Teluv/compat/catch2.h>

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
    CHECK(opaque == opaque); // ComparisonWithoutEquality
#elif defined(MISTAKE_IntVariableWithPointer)
    CHECK(number == pointer); // IntVariableWithPointer
#elif defined(MISTAKE_ValueThatIsNoTruth)
    REQUIRE(opaque); // ValueThatIsNoTruth
#elif defined(MISTAKE_ValueThatIsNoTruthFalse)
    CHECK_FALSE(opaque); // ValueThatIsNoTruthFalse
#endif
}
