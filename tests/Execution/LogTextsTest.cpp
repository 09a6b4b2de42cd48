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

// The usual text, one elapsed-time line, is kept as its tick count; it must read back as
// written, and so must every text that only looks like it.
TEST(LogTexts, EveryTextReadsBackAsItWasSet)
{
    const std::u16string texts[] = {
        u"Elapsed Time: 0 clock ticks.\n",
        u"Elapsed Time: 52988 clock ticks.\n",
        u"Elapsed Time: 999999999999999999 clock ticks.\n",
        u"Elapsed Time: 18446744073709551615 clock ticks.\n", // too many digits to keep so
        u"Elapsed Time: 007 clock ticks.\n",
        u"Elapsed Time:  clock ticks.\n",
        u"Elapsed Time: 12a clock ticks.\n",
        u"Elapsed Time: 12 clock ticks.",
        u"Elapsed Time: 12 clock ticks.\nvalue == 8 (7 vs 8)\n",
        u"",
    };
    LogTexts table;
    std::vector<LogTexts::Id> ids;
    for (const std::u16string& text : texts)
    {
        ids.push_back(table.Find(Numbered(u"root.S.Case", static_cast<int>(ids.size()))));
        table.SetText(ids.back(), text);
        EXPECT_EQ(table.Text(ids.back()), text);
    }
    for (std::size_t index = 0; index < ids.size(); ++index)
    {
        EXPECT_EQ(table.Text(ids[index]), texts[index]) << index;
    }
}

// What the runner keeps for a first pass: the ticks alone, read back as the line.
TEST(LogTexts, TicksReadBackAsTheirElapsedTimeLine)
{
    LogTexts table;
    const LogTexts::Id first = table.Find(u"root.S.a");
    const LogTexts::Id second = table.Find(u"root.S.b");
    table.SetTicks(first, 7); // no longer the newest entry
    table.SetTicks(second, 18446744073709551615u);
    const LogTexts::Id third = table.Find(u"root.S.c");
    table.SetTicks(third, 52988);
    EXPECT_EQ(table.Text(first), u"Elapsed Time: 7 clock ticks.\n");
    EXPECT_EQ(table.Text(second), u"Elapsed Time: 18446744073709551615 clock ticks.\n");
    EXPECT_EQ(table.Text(third), u"Elapsed Time: 52988 clock ticks.\n");
}

// Names are kept coded against the one before: a name that shares nothing, one that is a
// prefix of the one before, one longer than a block, units outside ASCII, over more names
// than lie between two names written in full.
TEST(LogTexts, EveryKindOfNameIsFoundAgain)
{
    const std::u16string names[] = {
        u"root.Suite.Case", u"root.Suite", u"root.Suite.Case2", u"other", u"root.Sü.Case",
        u"root.Sü.Cäse",   u"root.\U0001F600", std::u16string(40000, u'ü'),
        std::u16string(40000, u'ü') + u"y",
    };
    LogTexts table;
    std::vector<std::u16string> added;
    std::vector<LogTexts::Id> ids;
    for (int round = 0; round < 10; ++round)
    {
        for (const std::u16string& name : names)
        {
            added.push_back(name + Numbered(u".", round));
            ids.push_back(table.Find(added.back()));
            table.SetText(ids.back(), Numbered(u"Elapsed Time: ", round) + u" clock ticks.\n");
        }
    }
    ASSERT_EQ(table.Size(), added.size());
    for (std::size_t index = 0; index < added.size(); ++index)
    {
        ASSERT_EQ(table.Find(added[index]), ids[index]) << index;
        ASSERT_EQ(table.Text(ids[index]),
                  Numbered(u"Elapsed Time: ", static_cast<int>(index / std::size(names))) +
                      u" clock ticks.\n")
            << index;
    }
    EXPECT_EQ(table.Size(), added.size());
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
