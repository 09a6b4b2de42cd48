#include "Execution/LogTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Teluv
{
namespace
{

std::u16string Numbered(const char16_t* stem, int number)
{
    std::u16string text = stem;
    for (const char c : std::to_string(number))
    {
        text += static_cast<char16_t>(c);
    }
    return text;
}

TEST(LogTexts, ANameFoundAgainIsTheSameEntryAndANewNameStartsEmpty)
{
    LogTexts texts;
    const LogTexts::Id first = texts.Find(u"root.A.x");
    EXPECT_EQ(texts.Text(first), u"");
    texts.SetText(first, u"one\n");
    EXPECT_EQ(texts.Find(u"root.A.x"), first);
    EXPECT_EQ(texts.Text(first), u"one\n");
    // Differs only in case, or is a prefix: another name.
    EXPECT_NE(texts.Find(u"root.a.x"), first);
    EXPECT_NE(texts.Find(u"root.A."), first);
    EXPECT_EQ(texts.Text(texts.Find(u"root.a.x")), u"");
    EXPECT_EQ(texts.Size(), 3u);
}

TEST(LogTexts, ATextSetAgainAndAgainKeepsTheLatest)
{
    LogTexts texts;
    const LogTexts::Id id = texts.Find(u"root.Twin");
    std::u16string text;
    for (int run = 0; run < 5; ++run)
    {
        text += Numbered(u"run ", run) + u"\n";
        texts.SetText(id, text);
        EXPECT_EQ(texts.Text(id), text);
    }
}

// Enough names to fill several of the shared blocks and to grow the slots many times,
// with texts of every size up to one that needs a block of its own.
TEST(LogTexts, EveryNameKeepsItsOwnTextThroughGrowth)
{
    LogTexts texts;
    std::vector<LogTexts::Id> ids;
    const int count = 20000;
    for (int index = 0; index < count; ++index)
    {
        const LogTexts::Id id = texts.Find(Numbered(u"root.Bench.Suite.Case", index));
        ids.push_back(id);
        texts.SetText(
            id, std::u16string(static_cast<std::size_t>(index % 97) * (index % 1000 == 0 ? 100 : 1),
                               static_cast<char16_t>(u'a' + index % 26)));
    }
    ASSERT_EQ(texts.Size(), static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index)
    {
        const std::u16string name = Numbered(u"root.Bench.Suite.Case", index);
        ASSERT_EQ(texts.Find(name), ids[static_cast<std::size_t>(index)]) << index;
        const std::u16string_view text = texts.Text(ids[static_cast<std::size_t>(index)]);
        ASSERT_EQ(text.size(),
                  static_cast<std::size_t>(index % 97) * (index % 1000 == 0 ? 100 : 1));
        ASSERT_EQ(text.find_first_not_of(static_cast<char16_t>(u'a' + index % 26)),
                  std::u16string_view::npos);
    }
    EXPECT_EQ(texts.Size(), static_cast<std::size_t>(count));
}

TEST(LogTexts, TheEmptyNameIsANameLikeAnyOther)
{
    LogTexts texts;
    const LogTexts::Id id = texts.Find(u"");
    texts.SetText(id, u"text");
    EXPECT_EQ(texts.Find(u""), id);
    EXPECT_EQ(texts.Text(id), u"text");
}

} // namespace
} // namespace Teluv
