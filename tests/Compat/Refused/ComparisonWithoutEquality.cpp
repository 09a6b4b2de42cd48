// Must not compile: a comparison of operands that have no ==, through each compatibility
// header. The line that holds it ends with its name; the compiler's first error must name
// that line, as the native checks' does.
#if defined(MISTAKE_GoogleTestExpectEq)
#include <Teluv/compat/gtest.h>
#elif defined(MISTAKE_Catch2Check)
#include <Teluv/compat/catch2.h>
#else
#include <Teluv/compat/doctest.h>
#endif

namespace
{

struct Opaque
{
    int value;
};

} // namespace

#if defined(MISTAKE_GoogleTestExpectEq)
TEST(Mistakes, ExpectEq)
{
    const Opaque a{1};
    EXPECT_EQ(a, a); // GoogleTestExpectEq
}
#else
TEST_CASE("mistakes")
{
    const Opaque a{1};
#if defined(MISTAKE_Catch2Check)
    CHECK(a == a); // Catch2Check
#else
    CHECK_EQ(a, a); // DoctestCheckEq
#endif
}
#endif
