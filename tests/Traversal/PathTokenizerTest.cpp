#include "Traversal/PathTokenizer.h"

#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <vector>

namespace Teluv
{
namespace
{

using TeluvTesting::Readable;

// Every token up to the one after which the position is used up.
std::vector<std::string> AllTokens(PathTokenizer& tokenizer)
{
    std::vector<std::string> tokens;
    while (tokenizer.Position() != PathTokenizer::kNoPosition)
    {
        tokens.push_back(Readable(tokenizer.NextToken()));
    }
    return tokens;
}

struct TokenCase
{
    const char16_t* text;
    const char16_t* separators;
    std::size_t start;
    std::vector<std::string> tokens;

    friend void PrintTo(const TokenCase& c, std::ostream* os)
    {
        *os << '"' << Readable(c.text) << "\" at " << c.start;
    }
};

class PathTokenizerTokens : public ::testing::TestWithParam<TokenCase>
{
};

TEST_P(PathTokenizerTokens, SplitAsExpectedThenGiveEmptyTokens)
{
    const TokenCase& c = GetParam();
    const UTF16String text = c.text;
    PathTokenizer tokenizer(text, c.separators, c.start);
    EXPECT_EQ(AllTokens(tokenizer), c.tokens);
    EXPECT_EQ(tokenizer.NextToken(), u"");
    EXPECT_EQ(tokenizer.Position(), PathTokenizer::kNoPosition);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathTokenizerTokens,
    ::testing::Values(
        TokenCase{u"root.Math.Add", u".", 0, {"root", "Math", "Add"}},
        // Repeated separators after a token's own are skipped...
        TokenCase{u"root..X.", u".", 0, {"root", "X"}}, TokenCase{u"a...", u".", 0, {"a"}},
        // ...but not ones that start the text.
        TokenCase{u".a", u".", 0, {"", "a"}},
        // With several separators, a repeat never equals the whole set: nothing is skipped.
        TokenCase{u"a,;b", u",;", 0, {"a", "", "b"}},
        TokenCase{u"a;b,c", u",;", 0, {"a", "b", "c"}},
        // No separators: the token runs to the end.
        TokenCase{u"root.Math.", u"", 0, {"root.Math."}}, TokenCase{u"a.b", u".", 2, {"b"}},
        // An empty text and a start at the very end give one empty token.
        TokenCase{u"", u".", 0, {""}}, TokenCase{u"ab", u".", 2, {""}},
        // A start beyond the end leaves nothing.
        TokenCase{u"ab", u".", 3, {}}));

TEST(PathTokenizer, ReplacingTheSeparatorsAppliesFromTheNextToken)
{
    const UTF16String text = u"root.Math.Sub.";
    PathTokenizer tokenizer(text, u".", 0);
    EXPECT_EQ(tokenizer.NextToken(), u"root");
    EXPECT_EQ(tokenizer.Position(), 5u);
    tokenizer.SetSeparators(u"");
    EXPECT_EQ(tokenizer.NextToken(), u"Math.Sub.");
    EXPECT_EQ(tokenizer.Position(), PathTokenizer::kNoPosition);
}

TEST(PathTokenizer, SeesChangesToTheTextItDoesNotOwn)
{
    UTF16String text = u"a.b";
    PathTokenizer tokenizer(text, u".", 0);
    EXPECT_EQ(tokenizer.NextToken(), u"a");
    text = u"a.xyz";
    EXPECT_EQ(tokenizer.NextToken(), u"xyz");
}

} // namespace
} // namespace Teluv
