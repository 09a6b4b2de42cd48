/*
 * Decides which of the test cases offered by a walk of the tree are kept, and ranks installed
 * paths by nearness to a given one. A Selector puts an offered name through the exact names, the
 * CaseFilter, the shard and the narrowing, in that order, and stops at the first that declines.
 * Its running count of filter matches doubles as the position that picks a case's shard, so cases
 * must come in tree order and a Selector serves one walk. PartitionByTime builds a table that is
 * looked up by that same position. Cases drives a Selector through a walk supplied by its caller
 * and shuffles only the finished list.
 */
#include "run/Selection.h"

#include "run/CaseDeclarations.h"
#include "run/CaseOrder.h"

#include <Teluv/CaseTags.h>
#include <Teluv/Checks/CaseRun.h>
#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <cstdint>
#include <queue>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

namespace TeluvConsole
{
namespace
{

// The dot belongs to the prefix, so "rooted.Add" and a bare "root" are left whole.
constexpr std::u16string_view kRootPrefix = u"root.";

// Only the 26 ASCII capitals change; an accented capital still differs from its small letter.
char16_t Folded(char16_t unit) noexcept
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// Patterns come from the command line as UTF-8; names are UTF-16.
std::u16string FromUTF8(std::string_view text)
{
    const kestova::UTF16String converted = kestova::utility::UTF8ToUTF16(text);
    return std::u16string(converted.begin(), converted.end());
}

// Levenshtein distance in a single row: after pass i, row[j] is the cost of turning the first i
// units of `a` into the first j of `b`. For "ab" and "b" the row starts as 0 1, becomes 1 1 and
// then 2 1, so the distance is 1. The caller owns `row`, so that one buffer serves many calls; its
// old contents don't matter.
std::size_t EditDistance(std::u16string_view a, std::u16string_view b, std::vector<std::size_t>& row)
{
    row.resize(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
    {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i)
    {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            // Saved before it is overwritten, since this value of the previous pass is the
            // diagonal of the next column.
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "[slow][net]" as its tags; throws for anything else.
std::vector<std::u16string> TagsOf(std::string_view pattern, std::string_view patterns)
{
    std::vector<std::u16string> tags;
    while (!pattern.empty())
    {
        const std::size_t close = pattern.find(']');
        // The npos test comes before the substr that relies on a found bracket. "[]" fails because
        // close is 1, and "[a[b]" because of the inner bracket. Text after a tag, as in "[slow]x",
        // fails on the next pass, where the front is no longer a bracket.
        if (pattern.front() != '[' || close == std::string_view::npos || close == 1 ||
            pattern.substr(1, close - 1).find('[') != std::string_view::npos)
        {
            throw std::invalid_argument("--filter has a tag pattern that is not a list of "
                                        "[tag] in '" + std::string(patterns) + "'");
        }
        tags.push_back(FromUTF8(pattern.substr(1, close - 1)));
        pattern.remove_prefix(close + 1);
    }
    return tags;
}

} // namespace

std::u16string_view RelativePath(std::u16string_view qualifiedName) noexcept
{
    // Not char_traits' compare: this runs for every case, and that one goes unit by unit.
    if (qualifiedName.size() >= kRootPrefix.size() &&
        std::equal(kRootPrefix.begin(), kRootPrefix.end(), qualifiedName.begin()))
    {
        qualifiedName.remove_prefix(kRootPrefix.size());
    }
    return qualifiedName;
}

void CaseFilter::Add(std::string_view patterns)
{
    std::size_t start = 0;
    for (;;)
    {
        // With no further comma this is the end of the text, which also ends the loop below. A
        // trailing comma still leads to one more pass with an empty pattern, so "a," is refused
        // just as "a,,b" is.
        const std::size_t comma = std::min(patterns.find(',', start), patterns.size());
        std::string_view pattern = patterns.substr(start, comma - start);
        // The dash is taken off before the bracket is looked for, so "-[slow]" becomes an
        // excluding tag pattern. Only one dash goes: "--a" excludes the path "-a".
        const bool excluding = !pattern.empty() && pattern.front() == '-';
        if (excluding)
        {
            pattern.remove_prefix(1);
        }
        if (pattern.empty())
        {
            throw std::invalid_argument("--filter has an empty pattern in '" +
                                        std::string(patterns) + "'");
        }
        if (pattern.front() == '[')
        {
            (excluding ? mExcludingTags : mIncludingTags).push_back(TagsOf(pattern, patterns));
        }
        else
        {
            (excluding ? mExcluding : mIncluding).push_back(FromUTF8(pattern));
        }
        if (comma == patterns.size())
        {
            break;
        }
        start = comma + 1;
    }
    // Reached only once the whole value has parsed, so a value that throws adds nothing to the
    // text shown in messages.
    if (!mText.empty())
    {
        mText += ',';
    }
    mText += patterns;
}

// For "a*b" on "axbb", the star first takes nothing, then "x", and `b` matches the first "b"; the
// pattern is now used up with text left, so the star takes "xb" and the last "b" ends the match.
// An empty pattern matches only empty text.
bool CaseFilter::GlobMatches(std::u16string_view pattern, std::u16string_view text) noexcept
{
    // Greedy with one backtrack point, the latest star: linear for the usual patterns.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starP = std::u16string_view::npos;
    std::size_t starT = 0;
    while (t < text.size())
    {
        if (p < pattern.size() && pattern[p] == u'*')
        {
            starP = p++;
            starT = t;
        }
        else if (p < pattern.size() && (pattern[p] == u'?' || Folded(pattern[p]) == Folded(text[t])))
        {
            ++p;
            ++t;
        }
        else if (starP != std::u16string_view::npos)
        {
            // The latest star takes one more unit and matching resumes just after it. Earlier
            // stars need no retry, as this one can absorb whatever they would have taken.
            p = starP + 1;
            t = ++starT;
        }
        else
        {
            return false;
        }
    }
    // The text is used up, so the rest of the pattern can match only if it is all stars: "Math*"
    // matches "Math".
    while (p < pattern.size() && pattern[p] == u'*')
    {
        ++p;
    }
    return p == pattern.size();
}

bool CaseFilter::Passes(std::u16string_view relativePath, const char* tags) const
{
    const auto matches = [&](const std::u16string& pattern)
    { return GlobMatches(pattern, relativePath); };
    if (std::any_of(mExcluding.begin(), mExcluding.end(), matches))
    {
        return false;
    }
    if (!mIncluding.empty() && !std::any_of(mIncluding.begin(), mIncluding.end(), matches))
    {
        return false;
    }
    if (mIncludingTags.empty() && mExcludingTags.empty())
    {
        return true;
    }
    // Tags are converted only for a case that got past the path patterns, and only when there is a
    // tag pattern to test, because this allocates for each such case.
    std::vector<std::u16string> caseTags;
    Teluv::ForEachTag(tags, [&caseTags](std::string_view tag) { caseTags.push_back(FromUTF8(tag)); });
    const auto holds = [&caseTags](const Tags& pattern)
    {
        // Each wanted glob needs some tag of the case, though one tag may serve several: the tag
        // "slow" alone satisfies "[s*][*w]". A case without tags satisfies no pattern, since
        // TagsOf yields at least one glob.
        return std::all_of(pattern.begin(), pattern.end(),
                           [&caseTags](const std::u16string& wanted)
                           {
                               return std::any_of(caseTags.begin(), caseTags.end(),
                                                  [&wanted](const std::u16string& tag)
                                                  { return GlobMatches(wanted, tag); });
                           });
    };
    if (std::any_of(mExcludingTags.begin(), mExcludingTags.end(), holds))
    {
        return false;
    }
    return mIncludingTags.empty() ||
           std::any_of(mIncludingTags.begin(), mIncludingTags.end(), holds);
}

Selection::Selection(std::set<std::u16string> exact, CaseFilter filter, std::optional<Shard> shard)
    : mExact(std::move(exact)), mFilter(std::move(filter)), mShard(shard)
{
}

bool Selection::KeepsEverything() const noexcept
{
    return mExact.empty() && mFilter.Empty() && (!mShard || mShard->count == 1);
}

// Once mApplyShard is true, mShard is known to hold a value, which lets Selects dereference it
// unchecked.
Selection::Selector::Selector(const Selection& selection, bool applyShard,
                              std::vector<SelectedCase>* record)
    : mSelection(selection), mApplyShard(applyShard && selection.mShard), mRecord(record)
{
}

// The conversion to a view picks the private-walk overload with its default null tags instead of
// calling this one again. No declaration is noted on this route.
bool Selection::Selector::Selects(const Teluv::UTF16String& qualifiedName, std::size_t index)
{
    return Selects(std::u16string_view(qualifiedName), index);
}

bool Selection::Selector::SelectsCase(const Teluv::UTF16String& qualifiedName, std::size_t index,
                                      const Teluv::OfferedCase& offered)
{
    const bool kept = Selects(std::u16string_view(qualifiedName), index,
                              offered.declaration != nullptr ? offered.declaration->tags : nullptr);
    if (kept && mSelection.mDeclarations != nullptr)
    {
        // The declaration is passed on even when it is null, so a kept case without one is noted
        // too.
        mSelection.mDeclarations->Note(qualifiedName, offered.declaration);
    }
    return kept;
}

bool Selection::Selector::Selects(std::u16string_view qualifiedName, std::size_t index,
                                  const char* tags)
{
    if (!mSelection.mExact.empty() &&
        mSelection.mExact.find(std::u16string(qualifiedName)) == mSelection.mExact.end())
    {
        return false;
    }
    if (!mSelection.mFilter.Passes(RelativePath(qualifiedName), tags))
    {
        return false;
    }
    // Counted before the shard is tested, so cases that go to other shards still advance the
    // position. With 3 shards, shard 1 keeps positions 1, 4, 7 and so on.
    const std::size_t position = mMatched++;
    if (mApplyShard)
    {
        const TimePartition* partition = mSelection.mPartition.get();
        // A position beyond the table falls back to round-robin rather than reading past its end.
        const std::size_t shard = partition != nullptr && position < partition->shardOf.size()
                                      ? partition->shardOf[position]
                                      : position % mSelection.mShard->count;
        if (shard != mSelection.mShard->index)
        {
            return false;
        }
    }
    // Drops a case when being named disagrees with `keep`: unnamed cases if it is true, named ones
    // if it is false. Coming after the shard, it can't shift positions, so a case belongs to the
    // same shard with or without it.
    if (const Narrowing* narrowing = mSelection.mNarrowing.get();
        narrowing != nullptr &&
        (narrowing->names.count(std::u16string(qualifiedName)) != 0) != narrowing->keep)
    {
        return false;
    }
    ++mKept;
    if (mRecord != nullptr)
    {
        mRecord->push_back({std::u16string(qualifiedName), index});
    }
    return true;
}

std::vector<SelectedCase>
Selection::Cases(const std::function<void(Teluv::CaseSelector&)>& enumerate,
                 std::size_t* matched) const
{
    std::vector<SelectedCase> cases;
    Selector selector = ForRun(&cases);
    enumerate(selector);
    if (matched != nullptr)
    {
        *matched = selector.Matched();
    }
    if (mShuffle)
    {
        // Only the order of the list changes; each entry carries the index it had in the tree
        // walk, so a run can still find it.
        Shuffle(cases, *mShuffle);
    }
    return cases;
}

// For durations 5, none, 3 and 9 over two shards, the median is 5 and the order is 9, 5, 5, 3.
// Shard 0 takes the 9, shard 1 both fives, as 5 is still less than 9, and shard 0 the 3, which
// gives expected times of 12 and 10 with two cases each.
TimePartition PartitionByTime(const std::vector<std::optional<std::chrono::microseconds>>& durations,
                              std::size_t count)
{
    using std::chrono::microseconds;
    TimePartition partition;
    // A count of 0 is taken as 1, so that the queue below has a top to give.
    count = std::max<std::size_t>(count, 1);
    std::vector<std::int64_t> known;
    for (const std::optional<microseconds>& duration : durations)
    {
        if (duration)
        {
            known.push_back(duration->count());
        }
    }
    if (!known.empty())
    {
        // For an even number of durations this is the upper of the middle two: 6 for 2, 4, 6, 8.
        // It stays a recorded integer, with no averaging, and nth_element avoids a full sort.
        const auto middle = known.begin() + static_cast<std::ptrdiff_t>(known.size() / 2);
        std::nth_element(known.begin(), middle, known.end());
        partition.median = microseconds(*middle);
    }
    // Every case weighs at least a microsecond, so that cases of no recorded time still
    // spread by count.
    std::vector<std::pair<std::int64_t, std::size_t>> order; // weight, tree position
    order.reserve(durations.size());
    for (std::size_t position = 0; position < durations.size(); ++position)
    {
        const std::optional<microseconds>& duration = durations[position];
        partition.estimated += duration ? 0 : 1;
        order.emplace_back(std::max<std::int64_t>(1, (duration ? *duration : partition.median).count()),
                           position);
    }
    // std::sort isn't stable, so the position has to settle equal weights for the result to be the
    // same with every library.
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b)
              { return a.first != b.first ? a.first > b.first : a.second < b.second; });

    // The lightest shard on top: least time, then fewest cases, then the lowest index.
    using Load = std::tuple<std::int64_t, std::size_t, std::size_t>;
    std::priority_queue<Load, std::vector<Load>, std::greater<Load>> shards;
    for (std::size_t shard = 0; shard < count; ++shard)
    {
        shards.emplace(0, 0, shard);
    }
    partition.shardOf.assign(durations.size(), 0);
    partition.expected.assign(count, microseconds(0));
    partition.cases.assign(count, 0);
    for (const auto& [weight, position] : order)
    {
        // A copy, not a reference, because the pop destroys the top entry while its values are
        // still needed.
        auto [time, cases, shard] = shards.top();
        shards.pop();
        partition.shardOf[position] = shard;
        shards.emplace(time + weight, cases + 1, shard);
    }
    // Sums the durations themselves, not the weights, so the one-microsecond minimum used for
    // spreading never shows up in the expected times.
    for (std::size_t position = 0; position < durations.size(); ++position)
    {
        const std::size_t shard = partition.shardOf[position];
        ++partition.cases[shard];
        partition.expected[shard] += durations[position] ? *durations[position] : partition.median;
    }
    return partition;
}

std::vector<std::u16string> ClosestPaths(std::u16string_view path,
                                         const std::vector<std::u16string>& qualifiedNames,
                                         std::size_t limit)
{
    // Every case's path and each suite above it, once, in tree order.
    std::vector<std::u16string_view> candidates;
    // Holds views into qualifiedNames, as `candidates` does, so neither may outlive that vector.
    std::unordered_set<std::u16string_view> seen;
    for (const std::u16string& name : qualifiedNames)
    {
        const std::u16string_view relative = RelativePath(name);
        // For "Math.Add" the first pass yields "Math", and the second, with no dot left, the whole
        // path. The break must come before the step, since npos + 1 wraps to 0 and would start the
        // search over.
        for (std::size_t dot = relative.find(u'.'); ; dot = relative.find(u'.', dot + 1))
        {
            const std::u16string_view prefix = relative.substr(0, dot);
            if (seen.insert(prefix).second)
            {
                candidates.push_back(prefix);
            }
            if (dot == std::u16string_view::npos)
            {
                break;
            }
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranked; // distance, tree position
    std::vector<std::size_t> row;
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        ranked.emplace_back(EditDistance(path, candidates[i], row), i);
    }
    const std::size_t count = std::min(limit, ranked.size());
    // Pairs compare by distance first and then by tree position, and only the first `count` are
    // put in order.
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count),
                      ranked.end());
    std::vector<std::u16string> closest;
    for (std::size_t i = 0; i < count; ++i)
    {
        closest.emplace_back(candidates[ranked[i].second]);
    }
    return closest;
}

} // namespace TeluvConsole
