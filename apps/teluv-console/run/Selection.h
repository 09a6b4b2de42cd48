#pragma once

#include <Teluv/CaseSelector.h>
#include <Teluv/UTF16.h>

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace TeluvConsole
{

class CaseDeclarations;

// A case's path below the root: "Math.Add" for "root.Math.Add".
std::u16string_view RelativePath(std::u16string_view qualifiedName) noexcept;

// --filter: comma-separated globs over the relative path, `*` for any run of characters
// (dots too), `?` for one; a pattern with a leading `-` excludes. A pattern in brackets is
// of tags: `[slow]` matches a case tagged slow, `[slow][net]` one with both tags, each tag
// a glob too. A case passes when it matches no excluding pattern, and at least one
// including path pattern if there is any, and at least one including tag pattern if there
// is any: `Net.*,[slow]` keeps the slow cases of Net. Letters compare without regard to
// ASCII case, as target paths do.
class CaseFilter
{
public:
    // Adds the patterns of one --filter value; throws std::invalid_argument for an empty
    // pattern ("a,,b", "-") or a tag pattern that is not all in brackets ("[slow", "[]").
    void Add(std::string_view patterns);
    bool Empty() const noexcept
    {
        return mIncluding.empty() && mExcluding.empty() && mIncludingTags.empty() &&
               mExcludingTags.empty();
    }
    // `tags` as a case's declaration holds them (Teluv/CaseTags.h); null for none.
    bool Passes(std::u16string_view relativePath, const char* tags = nullptr) const;
    // The values as given, comma-joined, for messages.
    const std::string& Text() const noexcept { return mText; }

    static bool GlobMatches(std::u16string_view pattern, std::u16string_view text) noexcept;

private:
    using Tags = std::vector<std::u16string>; // all of them, as globs

    std::vector<std::u16string> mIncluding;
    std::vector<std::u16string> mExcluding;
    std::vector<Tags> mIncludingTags;
    std::vector<Tags> mExcludingTags;
    std::string mText;
};

// Case k of the cases that pass the filter, counting from 0 in tree order, belongs to
// shard k mod count.
struct Shard
{
    std::size_t index = 0;
    std::size_t count = 1;
};

// --shard-by time: the kept cases spread over the shards so that each shard's expected time
// is about the same. Greedy longest-processing-time: the cases by duration, longest first
// (ties in tree order), each to the shard with the least time so far (ties: fewer cases,
// then the lower index). Integer arithmetic throughout, so that every machine that has the
// same inputs computes the same partition.
struct TimePartition
{
    std::vector<std::size_t> shardOf; // per kept case, in tree order
    std::vector<std::chrono::microseconds> expected; // per shard
    std::vector<std::size_t> cases;                  // per shard
    std::size_t estimated = 0;       // cases without a duration, given the median
    std::chrono::microseconds median{}; // of the known durations; 0 when none is known
};

// `durations` per kept case, in tree order; a case without one weighs the median, and with
// no duration at all every case weighs the same, which balances the counts.
TimePartition PartitionByTime(const std::vector<std::optional<std::chrono::microseconds>>& durations,
                              std::size_t count);

struct SelectedCase
{
    std::u16string qualifiedName; // "root.Math.Add"
    // The driver's index of the case among those its target path selects: with the same
    // path, an index-keeping selector finds this very case again, also when its name is
    // installed twice.
    std::size_t index = 0;
};

// Which of the cases a target path selects a listing or run keeps: exact names first,
// then the filter, then the shard. A listing keeps the shard only when asked to
// (--list-shard); everything else about a run or listing is as the path alone makes it.
class Selection
{
public:
    // Exact selection takes qualified names ("root.Math.Add"); empty keeps all.
    Selection(std::set<std::u16string> exact, CaseFilter filter, std::optional<Shard> shard);
    Selection() = default;

    // Nothing narrows: every case of the path stays.
    bool KeepsEverything() const noexcept;
    const CaseFilter& Filter() const noexcept { return mFilter; }
    const std::optional<Shard>& ShardOf() const noexcept { return mShard; }
    // The shards of the next walks by time instead of round-robin; null for round-robin.
    // The partition must be of the cases this selection keeps before the shard, for the
    // path of those walks.
    void SetTimePartition(std::shared_ptr<const TimePartition> partition) noexcept
    {
        mPartition = std::move(partition);
    }
    const TimePartition* Partition() const noexcept { return mPartition.get(); }
    // Of the cases the shard keeps, only those named (keep) or all but those (!keep), by
    // qualified name: --last-failed and --failed-first. Null for no such narrowing. Counts
    // before the shard (Matched) do not see it.
    struct Narrowing
    {
        std::set<std::u16string> names;
        bool keep = true;
    };
    void SetNarrowing(std::shared_ptr<const Narrowing> narrowing) noexcept
    {
        mNarrowing = std::move(narrowing);
    }
    // Every walk notes in `declarations` where each case it keeps is declared, for the
    // reports. Not owned; null for none.
    void SetDeclarations(CaseDeclarations* declarations) noexcept
    {
        mDeclarations = declarations;
    }
    // --order rand: Cases lists what it keeps shuffled with this seed (run/CaseOrder.h),
    // after the shard is cut from the tree order, so that shards stay disjoint. Unset: tree
    // order.
    void SetShuffle(std::optional<std::uint64_t> seed) noexcept { mShuffle = seed; }
    const std::optional<std::uint64_t>& ShuffleSeed() const noexcept { return mShuffle; }

    // One walk's selector. Offered the cases in tree order, as the driver does; a fresh
    // one per listing or run, since it counts. Optionally records what it keeps.
    class Selector final : public Teluv::CaseSelector
    {
    public:
        Selector(const Selection& selection, bool applyShard,
                 std::vector<SelectedCase>* record = nullptr);
        bool Selects(const Teluv::UTF16String& qualifiedName, std::size_t index) override;
        bool SelectsCase(const Teluv::UTF16String& qualifiedName, std::size_t index,
                         const Teluv::OfferedCase& offered) override;
        // `tags` as the case's declaration holds them; null for none.
        bool Selects(std::u16string_view qualifiedName, std::size_t index,
                     const char* tags = nullptr);

        // Cases the path, the exact names and the filter kept, before the shard.
        std::size_t Matched() const noexcept { return mMatched; }
        std::size_t Kept() const noexcept { return mKept; }

    private:
        const Selection& mSelection;
        bool mApplyShard;
        std::vector<SelectedCase>* mRecord;
        std::size_t mMatched = 0;
        std::size_t mKept = 0;
    };

    Selector ForRun(std::vector<SelectedCase>* record = nullptr) const
    {
        return Selector(*this, true, record);
    }
    Selector ForListing(bool applyShard) const { return Selector(*this, applyShard); }

    // The cases of a run, as a list in the order they are to run: `enumerate` offers the
    // path's cases to the selector it is given (Host::Enumerate with the path bound). This
    // is what a supervisor hands out to its workers; in-process runs pass ForRun() to
    // Host::Run instead, or this list to Host::RunInOrder when it is shuffled. `matched`,
    // when given, receives Selector::Matched(), for the warning about an empty selection.
    std::vector<SelectedCase> Cases(const std::function<void(Teluv::CaseSelector&)>& enumerate,
                                    std::size_t* matched = nullptr) const;

private:
    std::set<std::u16string> mExact;
    CaseFilter mFilter;
    std::optional<Shard> mShard;
    std::shared_ptr<const TimePartition> mPartition;
    std::shared_ptr<const Narrowing> mNarrowing;
    CaseDeclarations* mDeclarations = nullptr;
    std::optional<std::uint64_t> mShuffle;
};

// Up to `limit` installed paths (cases and the suites above them, relative) nearest to
// `path` by edit distance, letters compared without regard to ASCII case; ties in tree
// order. For the warning about a path that selects nothing.
std::vector<std::u16string> ClosestPaths(std::u16string_view path,
                                         const std::vector<std::u16string>& qualifiedNames,
                                         std::size_t limit = 3);

} // namespace TeluvConsole
