#pragma once

#include "cli/Console.h"
#include "run/Selection.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TeluvConsole
{

class Host;
class RunHistory;

// test.list and test.run as earlier runs inform them, in front of the handler that carries
// them out (in this process or supervised):
// - --shard-by time: before each line, the shards are cut by the cases' recorded durations
//   (--durations-from, else the history); with --list-shard a listing then shows each
//   shard's expected time;
// - --last-failed: a run keeps only the cases whose last recorded result failed;
// - --failed-first: those run first, then, as a second run, the rest in tree order.
// With no history, or none of the selected cases failed, a run says so on the error
// stream and runs the whole selection.
class PlannedRuns final : public TestCommandHandler
{
public:
    struct Settings
    {
        bool lastFailed = false;
        bool failedFirst = false;
        bool shardByTime = false;
        bool listShard = false;
        std::vector<std::string> durationsFrom;
        std::optional<std::u16string> defaultPath; // TESTBRIDGE_TEST_ONLY
    };

    // Nothing is owned; `history` may be null (off).
    PlannedRuns(Settings settings, TestCommandHandler& inner, Host& host, Selection& selection,
                RunHistory* history, Console& console, Teluv::UTF16OutputStream& output);

    void List(const kestova::UTF16String& path) override;
    void Run(const kestova::UTF16String& path) override;

    // Nothing to plan: the inner handler alone does the same.
    static bool Needed(const Settings& settings) noexcept
    {
        return settings.lastFailed || settings.failedFirst || settings.shardByTime;
    }

private:
    kestova::UTF16String PathOf(const kestova::UTF16String& path) const;
    // Cuts the shards by time for `path`; false when the selection is not sharded by time.
    bool PlanShards(const kestova::UTF16String& path);
    void ListPartition();
    const std::map<std::u16string, std::chrono::microseconds>& Durations();

    Settings mSettings;
    TestCommandHandler& mInner;
    Host& mHost;
    Selection& mSelection;
    RunHistory* mHistory;
    Console& mConsole;
    Teluv::UTF16OutputStream& mOutput;
    std::optional<std::map<std::u16string, std::chrono::microseconds>> mDurations;
    std::string mDurationSource;
};

} // namespace TeluvConsole
