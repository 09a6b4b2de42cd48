// The case list a supervisor takes from Selection: the same cases an in-process run keeps,
// each with the index the driver gave it, so that a worker finds that very case again.
#include "run/Selection.h"

#include <Teluv/Checks/CaseRun.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include <string>
#include <vector>

namespace
{

using TeluvConsole::CaseFilter;
using TeluvConsole::SelectedCase;
using TeluvConsole::Selection;
using TeluvConsole::Shard;

// Offers `names` in order, as Host::Enumerate offers a path's cases.
std::vector<SelectedCase> Listed(const Selection& selection,
                                 const std::vector<std::u16string>& names,
                                 std::size_t* matched = nullptr)
{
    return selection.Cases(
        [&](Teluv::CaseSelector& selector)
        {
            for (std::size_t index = 0; index < names.size(); ++index)
            {
                const Teluv::UTF16String name(names[index].begin(), names[index].end());
                selector.Selects(name, index);
            }
        },
        matched);
}

std::string Text(const std::vector<SelectedCase>& cases)
{
    std::string text;
    for (const SelectedCase& selected : cases)
    {
        text += std::string(selected.qualifiedName.begin(), selected.qualifiedName.end()) + "@" +
                std::to_string(selected.index) + " ";
    }
    return text;
}

TEST(CaseList, KeepsTheDriversIndexesThroughFilterAndShard)
{
    // A name installed twice is two cases, under two indexes.
    const std::vector<std::u16string> names = {u"root.A.x", u"root.A.y", u"root.B.x",
                                               u"root.A.x", u"root.C.z"};
    CaseFilter filter;
    filter.Add("*.x,C.*");
    std::size_t matched = 0;
    EXPECT_EQ(Text(Listed(Selection({}, filter, std::nullopt), names, &matched)),
              "root.A.x@0 root.B.x@2 root.A.x@3 root.C.z@4 ");
    EXPECT_EQ(matched, 4u);
    EXPECT_EQ(Text(Listed(Selection({}, filter, Shard{1, 2}), names, &matched)),
              "root.B.x@2 root.C.z@4 ");
    EXPECT_EQ(matched, 4u) << "matched counts before the shard";
    EXPECT_EQ(Text(Listed(Selection({u"root.A.x"}, CaseFilter(), Shard{1, 2}), names)),
              "root.A.x@3 ");
    EXPECT_EQ(Text(Listed(Selection({}, CaseFilter(), Shard{3, 9}), names)), "root.A.x@3 ");
}

} // namespace

// Tag patterns beside path patterns: each kind narrows on its own, exclusions of either
// kind leave a case out, a bracket list wants every tag in it.
TEST(TagFilter, PathAndTagPatternsEachNarrow)
{
    struct Row
    {
        const char* patterns;
        const char* path;
        const char* tags; // as a declaration holds them
        bool passes;
    };
    const Row rows[] = {
        {"[slow]", "Net.Fetch", "[slow][net]", true},
        {"[SLOW]", "Net.Fetch", "[slow]", true},
        {"[slow]", "Net.Fetch", "[net]", false},
        {"[slow]", "Net.Fetch", nullptr, false},
        {"-[slow]", "Net.Fetch", "[slow]", false},
        {"-[slow]", "Net.Fetch", nullptr, true},
        {"[slow][net]", "Net.Fetch", "[slow][net]", true},
        {"[slow][net]", "Net.Fetch", "[slow]", false},
        {"[slow],[net]", "Net.Fetch", "[net]", true},
        {"[s*]", "Net.Fetch", "[net][slow]", true},
        {"Net.*,[slow]", "Net.Fetch", "[slow]", true},
        {"Net.*,[slow]", "Net.Fetch", "[fast]", false},
        {"Net.*,[slow]", "Disk.Read", "[slow]", false},
        {"Net.*,-[slow]", "Net.Fetch", "[slow]", false},
        {"-Net.*,[slow]", "Net.Fetch", "[slow]", false},
        {"[Parsing]", "Parsing.Flag", "Parsing", true}, // a text without brackets is one tag
        {"[a b]", "Top", "[a b]", true},
    };
    for (const Row& row : rows)
    {
        CaseFilter filter;
        filter.Add(row.patterns);
        const std::string path = row.path;
        EXPECT_EQ(filter.Passes(std::u16string(path.begin(), path.end()), row.tags), row.passes)
            << row.patterns << " on " << row.path << " " << (row.tags ? row.tags : "(none)");
    }
}

TEST(TagFilter, RefusesATagPatternThatIsNotAListOfTags)
{
    for (const char* patterns : {"[slow", "[]", "[slow]x", "-[", "[a[b]", "Net.*,[]"})
    {
        CaseFilter filter;
        EXPECT_THROW(filter.Add(patterns), std::invalid_argument) << patterns;
    }
}

// A selector offered cases with their declarations keeps by tag, as the driver offers them.
TEST(TagFilter, TheSelectorReadsTheOfferedDeclaration)
{
    static constexpr Teluv::CheckSupport::CaseInfo kSlow{"Fetch", "net.cpp", 3,
                                                         Teluv::CheckSupport::CaseKind::Normal,
                                                         "[slow]"};
    CaseFilter filter;
    filter.Add("[slow]");
    const Selection selection({}, filter, std::nullopt);
    std::vector<SelectedCase> kept;
    Selection::Selector selector = selection.ForRun(&kept);
    selector.SelectsCase(Teluv::UTF16String(u"root.Net.Fetch"), 0, Teluv::OfferedCase{&kSlow});
    selector.SelectsCase(Teluv::UTF16String(u"root.Net.Other"), 1, Teluv::OfferedCase{});
    EXPECT_EQ(Text(kept), "root.Net.Fetch@0 ");
}
