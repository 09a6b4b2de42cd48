// The checks' own text: kept inside the object while short, on the heap beyond, and whole
// through every move, copy and append that crosses that line, its own parts included.
#include <Teluv/Checks/Text.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace
{

using Teluv::CheckSupport::Chars;
using Teluv::CheckSupport::Text;

std::string Of(const Text& text)
{
    EXPECT_EQ(text.c_str()[text.size()], '\0') << "the text ends with a zero byte";
    return std::string(text.data(), text.size());
}

// Lengths around what fits inside the object.
class TextLengths : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(TextLengths, KeepsEveryUnitThroughCopiesMovesAndGrowth)
{
    std::string expected;
    Text text;
    for (std::size_t i = 0; i < GetParam(); ++i)
    {
        const char c = static_cast<char>('a' + i % 26);
        text += c;
        expected += c;
    }
    ASSERT_EQ(Of(text), expected);

    const Text copy = text;
    Text moved = std::move(text);
    EXPECT_EQ(Of(copy), expected);
    EXPECT_EQ(Of(moved), expected);
    EXPECT_EQ(Of(text), "") << "a text moved from is empty";

    Text assigned = "x";
    assigned = std::move(moved);
    EXPECT_EQ(Of(assigned), expected);
    assigned = copy;
    EXPECT_EQ(Of(assigned), expected);
}

INSTANTIATE_TEST_SUITE_P(AroundTheInsideRoom, TextLengths,
                         ::testing::Values(0, 1, 46, 47, 48, 95, 96, 97, 1000),
                         [](const ::testing::TestParamInfo<std::size_t>& info)
                         { return "Length" + std::to_string(info.param); });

TEST(Text, AppendsAndAssignsItsOwnPartsWhileGrowing)
{
    const std::string start(40, 'q');
    Text text = start;
    text += text; // 80 units: grows while reading itself
    EXPECT_EQ(Of(text), start + start);
    text.append(text.data() + 10, 50); // grows again, from inside
    EXPECT_EQ(Of(text), start + start + std::string(50, 'q'));

    Text mixed = "abcdef";
    mixed = Chars(mixed.data() + 2, 3);
    EXPECT_EQ(Of(mixed), "cde");
}

TEST(Text, TakesAndGivesTheStandardStrings)
{
    const std::string source = "from a string";
    Text text = source;
    text += std::string_view(" and a view");
    text += ' ';
    text += "and a literal";
    const std::string back = text;
    EXPECT_EQ(back, "from a string and a view and a literal");
    const Chars view = text;
    EXPECT_EQ(std::string_view(view.data, view.size), back);
}

} // namespace
