/*
 * Adjusts a shared Selection before handing each list or run to an inner handler, which gets the
 * path as typed. Planning enumerates the host's cases through a Selector, looks up their durations
 * and leaves a time partition in the selection. A run then may set a narrowing built from the
 * names of failed cases, count what it keeps, and call the inner handler once or twice. The
 * partition has to be in place before the inner handler starts, and the narrowing is removed again
 * before a run returns.
 */
#include "history/PlannedRuns.h"

#include "history/DurationFiles.h"
#include "history/RunHistory.h"
#include "host/Host.h"
#include "run/InProcessGuard.h"

#include <kestova/utility/StringConversion.h>

#include <cstdio>
#include <memory>

namespace TeluvConsole
{
namespace
{

void Line(Teluv::UTF16OutputStream& output, const std::string& text)
{
    output << kestova::utility::UTF8ToUTF16(text);
    kestova::EndLine(output);
}

// Microseconds are divided by 1e6 and rounded to three decimals: 1234567 becomes "1.235 s".
std::string Seconds(std::chrono::microseconds time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(time.count()) / 1e6);
    return text;
}

} // namespace

PlannedRuns::PlannedRuns(Settings settings, TestCommandHandler& inner, Host& host,
                         Selection& selection, RunHistory* history, Console& console,
                         Teluv::UTF16OutputStream& output)
    : mSettings(std::move(settings)), mInner(inner), mHost(host), mSelection(selection),
      mHistory(history), mConsole(console), mOutput(output)
{
}

// Replaces only an empty path, and only when a default is set. The enumerations here use the
// result.
kestova::UTF16String PlannedRuns::PathOf(const kestova::UTF16String& path) const
{
    if (path.empty() && mSettings.defaultPath)
    {
        return kestova::UTF16String(mSettings.defaultPath->begin(), mSettings.defaultPath->end());
    }
    return path;
}

// Read on first use and kept for this object's lifetime, so results recorded by later runs do not
// move the shards. The optional tells "not read yet" from "read, but empty".
const std::map<std::u16string, std::chrono::microseconds>& PlannedRuns::Durations()
{
    if (!mDurations)
    {
        const auto warn = [&](const std::string& text) { mConsole.ReportError(text); };
        if (!mSettings.durationsFrom.empty())
        {
            mDurations = ReadDurations(mSettings.durationsFrom, warn);
            mDurationSource = "--durations-from";
        }
        else if (mHistory != nullptr && mHistory->Enabled())
        {
            mDurations = mHistory->Durations();
            mDurationSource = "the run history";
        }
        else
        {
            // An empty map, not an unset optional: the dereference below needs a value, and every
            // lookup then misses.
            mDurations.emplace();
            mDurationSource = "nowhere (--no-history and no --durations-from)";
        }
    }
    return *mDurations;
}

bool PlannedRuns::PlanShards(const kestova::UTF16String& path)
{
    if (!mSettings.shardByTime || !mSelection.ShardOf())
    {
        return false;
    }
    // The partition is of what the selection keeps before the shard: the same on every
    // machine that has the same tree and the same durations.
    mSelection.SetTimePartition(nullptr);
    std::vector<SelectedCase> kept;
    Selection::Selector selector(mSelection, false, &kept);
    mHost.Enumerate(path, selector);
    const auto& known = Durations();
    std::vector<std::optional<std::chrono::microseconds>> durations;
    durations.reserve(kept.size());
    for (const SelectedCase& selected : kept)
    {
        // A case without a record still takes its slot, since durations[i] must belong to kept[i].
        // With the second of three unknown, the list is {2 s, null, 4 s}.
        const auto found = known.find(selected.qualifiedName);
        durations.push_back(found == known.end() ? std::nullopt
                                                 : std::optional(found->second));
    }
    mSelection.SetTimePartition(std::make_shared<const TimePartition>(
        PartitionByTime(durations, mSelection.ShardOf()->count)));
    return true;
}

// Call only after PlanShards returned true: both the partition and ShardOf() are dereferenced
// unchecked.
void PlannedRuns::ListPartition()
{
    const TimePartition& partition = *mSelection.Partition();
    const std::size_t cases = partition.shardOf.size();
    // With 10 cases of which 3 were estimated, this reads "7 of 10 cases recorded", followed by "3
    // given the median".
    std::string head = "Shards by time, durations from " + mDurationSource + ": " +
                       std::to_string(cases - partition.estimated) + " of " +
                       std::to_string(cases) + " cases recorded";
    if (partition.estimated > 0)
    {
        head += ", " + std::to_string(partition.estimated) + " given the median " +
                Seconds(partition.median);
    }
    Line(mOutput, head);
    for (std::size_t shard = 0; shard < partition.expected.size(); ++shard)
    {
        Line(mOutput, "  shard " + std::to_string(shard) + ": " +
                          std::to_string(partition.cases[shard]) + " cases, expected " +
                          Seconds(partition.expected[shard]) +
                          (shard == mSelection.ShardOf()->index ? "  (this shard)" : ""));
    }
}

void PlannedRuns::List(const kestova::UTF16String& typed)
{
    const bool planned = PlanShards(PathOf(typed));
    mInner.List(typed);
    if (planned && mSettings.listShard)
    {
        ListPartition();
    }
}

void PlannedRuns::Run(const kestova::UTF16String& typed)
{
    const kestova::UTF16String path = PathOf(typed);
    // Planned while no narrowing is set, so the cut is made over the selection and not over the
    // failed cases alone.
    PlanShards(path);
    if (!mSettings.lastFailed && !mSettings.failedFirst)
    {
        mInner.Run(typed);
        return;
    }
    const char* option = mSettings.lastFailed ? "--last-failed" : "--failed-first";
    // Null means no history or no recorded run. An empty set means runs exist but nothing failed,
    // and ends in the zero count below. The set is taken once, before running, so both halves of a
    // failed-first run split on the same names.
    const std::optional<std::set<std::u16string>> failed =
        mHistory != nullptr ? mHistory->LastFailed() : std::nullopt;
    if (!failed)
    {
        mConsole.ReportError(std::string(option) +
                             ": no run recorded in the history; running the whole selection");
        mInner.Run(typed);
        return;
    }
    auto only = std::make_shared<Selection::Narrowing>();
    only->names = *failed;
    mSelection.SetNarrowing(only);
    Selection::Selector counter = mSelection.ForRun();
    mHost.Enumerate(path, counter);
    // Failures recorded outside this path or selection count for nothing: three failed cases
    // elsewhere still give zero here.
    if (counter.Kept() == 0)
    {
        // Dropped before falling back, or the run of the whole selection would still be narrowed
        // to nothing.
        mSelection.SetNarrowing(nullptr);
        mConsole.ReportError(std::string(option) +
                             ": no selected case failed in its last recorded run; running the "
                             "whole selection");
        mInner.Run(typed);
        return;
    }
    // Removes the narrowing on every way out from here, exceptions included, so that the next
    // command starts from the full selection.
    struct Clear
    {
        Selection& selection;
        ~Clear() { selection.SetNarrowing(nullptr); }
    } clear{mSelection};
    mInner.Run(typed);
    // A stop signal during the first run also cancels the second.
    if (!mSettings.failedFirst || InProcessGuard::StopSignal() != 0)
    {
        return;
    }
    auto rest = std::make_shared<Selection::Narrowing>();
    rest->names = *failed;
    // Inverts the narrowing: the named cases are left out. With 5 selected and 2 failed, the first
    // run takes 2 and this one 3.
    rest->keep = false;
    mSelection.SetNarrowing(rest);
    Selection::Selector others = mSelection.ForRun();
    mHost.Enumerate(path, others);
    // When every selected case had failed, nothing is left and no empty second run is started.
    if (others.Kept() > 0)
    {
        mInner.Run(typed);
    }
}

} // namespace TeluvConsole
