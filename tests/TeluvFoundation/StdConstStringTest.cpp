/*
 * Checks who holds the characters of a StdConstString: text built from a pointer is copied, text
 * taken through Adoptor is referred to in place. The tests tell the two apart by the addresses
 * c_str() returns, and compare the text itself with EXPECT_STREQ.
 */
#include <TeluvFoundation/StdConstString.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace Teluv
{
namespace
{

TEST(StdConstString, CopiesItsTextUpToTheFirstZeroByte)
{
    char buffer[] = "ab\0cd";
    const StdConstString text(buffer);
    buffer[0] = 'X'; // the string holds its own copy
    EXPECT_STREQ(text.c_str(), "ab");
    EXPECT_EQ(text.size(), 2u);
    EXPECT_STREQ(StdConstString(nullptr).c_str(), "");
}

TEST(StdConstString, AdoptRefersToTheLiteralWithoutCopying)
{
    static const char kLiteral[] = "root";
    const StdConstString adopted = StdConstString::Adoptor::Adopt(kLiteral);
    // EXPECT_EQ on two char pointers compares addresses, not text.
    EXPECT_EQ(adopted.c_str(), kLiteral);
    EXPECT_EQ(adopted.size(), 4u);
    const StdConstString copy = adopted;
    EXPECT_EQ(copy.c_str(), kLiteral);
}

TEST(StdConstString, CopiesAndMovesKeepTheTextAndTheSourceStaysUsable)
{
    StdConstString original("Math");
    StdConstString copy(original);
    // A string that holds its own text is copied into separate storage, unlike the adopted one
    // above.
    EXPECT_NE(copy.c_str(), original.c_str());
    EXPECT_STREQ(copy.c_str(), "Math");

    StdConstString moved(std::move(original));
    EXPECT_STREQ(moved.c_str(), "Math");
    EXPECT_STREQ(original.c_str(), ""); // NOLINT(bugprone-use-after-move): valid but empty

    StdConstString assigned("x");
    assigned = copy;
    EXPECT_STREQ(assigned.c_str(), "Math");
    assigned = StdConstString::Adoptor::Adopt("lit");
    EXPECT_STREQ(assigned.c_str(), "lit");
    StdConstString& same = assigned;
    assigned = same; // self-assignment keeps the text
    EXPECT_STREQ(assigned.c_str(), "lit");
}

} // namespace
} // namespace Teluv
