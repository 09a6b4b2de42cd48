// Failures as GoogleTest means them, for the transcript test: a message streamed after its
// check, an ASSERT that ends the test, C strings by address, four ULPs.
#include <Teluv/compat/gtest.h>

#include <cmath>

TEST(Gtest, MessagesFollowTheirCheck)
{
    const int a = 1;
    EXPECT_EQ(a, 2) << "row " << 7;
    ASSERT_TRUE(a == 3) << "and the test ends";
    ADD_FAILURE() << "not reached";
}

TEST(Gtest, CStringsCompareByAddress)
{
    const char first[] = "text";
    const char second[] = "text";
    const char* a = first;
    const char* b = second;
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, b);
    EXPECT_STRNE(a, b);
}

TEST(Gtest, DoubleEqAllowsFourUlps)
{
    double value = 1.0;
    for (int i = 0; i < 4; ++i)
    {
        value = std::nextafter(value, 2.0);
    }
    EXPECT_DOUBLE_EQ(value, 1.0);
    EXPECT_DOUBLE_EQ(std::nextafter(value, 2.0), 1.0);
}
