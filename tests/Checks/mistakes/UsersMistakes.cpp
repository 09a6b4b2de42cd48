// Must not compile: each MISTAKE_ is a check that cannot compile for a reason of the user's,
// as the peers' checks cannot. The line that holds it ends with its name; the compiler's
// first error must name that line.
#include <Teluv/UnitTesting.h>

#include <string>

namespace
{

struct Opaque // neither comparable nor printable
{
    int value;
};

struct Named // printable, not comparable
{
    std::string name;
};

[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Named& named)
{
    return out << named.name;
}

} // namespace

TELUV_CASE(Mistakes)
{
    [[maybe_unused]] Opaque opaque{1};
    [[maybe_unused]] Named named{"a"};
    [[maybe_unused]] std::string text = "a";
    [[maybe_unused]] int number = 0;
    [[maybe_unused]] int* pointer = nullptr;
#if defined(MISTAKE_PrintableWithoutEquality)
    TELUV_CHECK_EQ(named, named); // PrintableWithoutEquality
#elif defined(MISTAKE_NeitherPrintableNorComparable)
    TELUV_EXPECT_NE(opaque, opaque); // NeitherPrintableNorComparable
#elif defined(MISTAKE_UnrelatedTypes)
    TELUV_CHECK_LT(text, number); // UnrelatedTypes
#elif defined(MISTAKE_ExpressionWithoutEquality)
    TELUV_EXPECT(named == named); // ExpressionWithoutEquality
#elif defined(MISTAKE_AssignmentInACheck)
    TELUV_CHECK(number = 5); // AssignmentInACheck
#elif defined(MISTAKE_NonZeroLiteralWithPointer)
    TELUV_CHECK_EQ(1, pointer); // NonZeroLiteralWithPointer
#elif defined(MISTAKE_IntVariableWithPointerEq)
    TELUV_CHECK_EQ(number, pointer); // IntVariableWithPointerEq
#elif defined(MISTAKE_PointerWithIntVariableEq)
    TELUV_EXPECT_NE(pointer, number); // PointerWithIntVariableEq
#elif defined(MISTAKE_ValueThatIsNoTruth)
    TELUV_CHECK(opaque); // ValueThatIsNoTruth
#elif defined(MISTAKE_ValueThatIsNoTruthFalse)
    TELUV_EXPECT_FALSE(named); // ValueThatIsNoTruthFalse
#elif defined(MISTAKE_PointerWithIntVariable)
    TELUV_EXPECT_FALSE(pointer != number); // PointerWithIntVariable
#elif defined(MISTAKE_IntVariableLeftOfPointer)
    TELUV_CHECK(number == pointer); // IntVariableLeftOfPointer
#endif
}
