// The case list a supervisor takes from Selection: the same cases an in-process run keeps,
// each with the index the driver gave it, so that a worker finds that very case again.
#include "run/Selection.h"

#include <gtest/gtest.h>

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
