#pragma once

#include "history/HistoryDatabase.h"
#include "report/CaseResult.h"
#include "report/HtmlReport.h"

#include <Teluv/UTF16.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace TeluvConsole
{

// The console's run history: every finished test.run is recorded (a RunReport beside the
// others), and what earlier runs recorded is read for --failed-first, --last-failed,
// --shard-by time and history.show. The file is opened at its first use; when it cannot
// be used there is one warning and the console goes on as if the history were off.
class RunHistory final : public RunReport
{
public:
    struct Settings
    {
        std::string file;             // empty: the history is off
        std::size_t keepRuns = 100;
        std::string options;          // the command line, recorded with each run
        std::vector<std::string> modules; // the module files, as given
    };

    RunHistory(Settings settings, HistoryDatabase::Warning warning);
    ~RunHistory() override;

    bool Enabled() const noexcept { return !mSettings.file.empty(); }
    const std::string& File() const noexcept { return mSettings.file; }

    // Read as each run starts: the seed its cases were shuffled with, or unset.
    void SetSeedSource(const std::optional<std::uint64_t>* seed) noexcept { mSeed = seed; }

    void RunStarted(const std::u16string& path) override;
    void CaseFinished(const CaseResult& result) override;
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override;

    // Qualified names ("root.Math.Add") whose latest recorded result is a failure; nullopt
    // when there is no history to ask (off, unusable, or no run recorded yet).
    std::optional<std::set<std::u16string>> LastFailed();
    // Recorded durations by qualified name.
    std::map<std::u16string, std::chrono::microseconds> Durations();
    // The HTML report's trends: each case's last `runs` recorded runs, the one just
    // recorded among them.
    static constexpr std::size_t kTrendRuns = 20;
    TrendSource TrendsOfLastRuns(std::size_t runs = kTrendRuns);
    // history.show: the last runs of each case at or below `path`.
    void Show(const std::string& path, Teluv::UTF16OutputStream& output);

    static HistoryOutcome OutcomeOf(const CaseResult& result) noexcept;

private:
    HistoryDatabase* Database();
    std::string ModuleIdentities() const;

    Settings mSettings;
    const std::optional<std::uint64_t>* mSeed = nullptr;
    HistoryDatabase::Warning mWarning;
    std::unique_ptr<HistoryDatabase> mDatabase;
    bool mOpened = false;
    HistoryRun mRun;
    // The run so far; a case's path is narrowed into mNarrowed on its way in.
    HistoryBatch mBatch;
    std::string mNarrowed;
    std::size_t mLastCount = 0; // cases of the last run, room for the next
    std::size_t mLastPathBytes = 0;
};

// Registers the history.show command with the console's command registry, reading
// `history` (not owned; it must outlive the registration, which lasts for the process).
void RegisterHistoryCommands(RunHistory& history);

} // namespace TeluvConsole
