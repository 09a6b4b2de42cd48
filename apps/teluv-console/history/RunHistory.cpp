#include "history/RunHistory.h"

#include "report/TickClock.h"
#include "run/Selection.h"

#include <kestova/console/CommandRegistry.h>
#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace TeluvConsole
{
namespace
{

constexpr std::size_t kShownRuns = 20;
// Runs waiting beside the file beyond this many bytes are written into it by the run that
// finds them: what a reader takes in is bounded by the kept number of runs anyway.
constexpr std::size_t kMostPendingBytes = 16 * 1024 * 1024;

// Case paths are ASCII nearly always: those are narrowed in place, the rest converted.
std::string ToUTF8(std::u16string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; }))
    {
        return std::string(text.begin(), text.end());
    }
    return kestova::utility::UTF16ToUTF8(kestova::UTF16String(text.begin(), text.end()));
}

std::u16string ToUTF16(const std::string& text)
{
    const kestova::UTF16String converted = kestova::utility::UTF8ToUTF16(text);
    return std::u16string(converted.begin(), converted.end());
}

void Line(Teluv::UTF16OutputStream& output, const std::string& text)
{
    output << kestova::utility::UTF8ToUTF16(text);
    kestova::EndLine(output);
}

std::string Milliseconds(std::chrono::microseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

CaseOutcome CaseOutcomeOf(HistoryOutcome outcome) noexcept
{
    switch (outcome)
    {
    case HistoryOutcome::Passed: return CaseOutcome::Passed;
    case HistoryOutcome::Failed: return CaseOutcome::Failed;
    case HistoryOutcome::Skipped: return CaseOutcome::Skipped;
    case HistoryOutcome::Crashed: return CaseOutcome::Crashed;
    case HistoryOutcome::TimedOut: return CaseOutcome::TimedOut;
    case HistoryOutcome::Exited: return CaseOutcome::Exited;
    case HistoryOutcome::Interrupted: return CaseOutcome::Interrupted;
    }
    return CaseOutcome::Failed;
}

std::string UtcText(std::int64_t milliseconds)
{
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    char text[32] = "";
    if (::gmtime_r(&seconds, &parts) != nullptr)
    {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    return text;
}

constexpr std::string_view kRoot = "root.";

// Writes `path` narrowed to `out` when it is all ASCII, four units at a step where the
// machine's order allows; false, with `out` undefined, when it is not.
bool NarrowedASCII(std::u16string_view path, char* out) noexcept
{
    std::uint64_t units = 0;
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little)
    {
        for (; at + 4 <= path.size(); at += 4)
        {
            std::uint64_t four = 0;
            std::memcpy(&four, path.data() + at, sizeof four);
            units |= four;
            const auto bytes = static_cast<std::uint32_t>(
                (four & 0xFF) | ((four >> 8) & 0xFF00) | ((four >> 16) & 0xFF0000) |
                ((four >> 24) & 0xFF000000));
            std::memcpy(out + at, &bytes, sizeof bytes);
        }
    }
    for (; at < path.size(); ++at)
    {
        units |= path[at];
        out[at] = static_cast<char>(path[at]);
    }
    return (units & 0xFF80FF80FF80FF80ull) == 0;
}

RunHistory* gShown = nullptr;

class ShowCommand final : public kestova::console::Command
{
public:
    using Command::Command;
    void Execute(const kestova::UTF16String& arguments, kestova::UTF16OutputStream& output) override
    {
        if (gShown != nullptr)
        {
            gShown->Show(kestova::utility::UTF16ToUTF8(arguments), output);
        }
    }
};

kestova::console::Command* ShowFactory(const kestova::UTF16String& name,
                                       const kestova::UTF16String& help)
{
    return new ShowCommand(name, help);
}

} // namespace

RunHistory::RunHistory(Settings settings, HistoryDatabase::Warning warning)
    : mSettings(std::move(settings)), mWarning(std::move(warning))
{
}

RunHistory::~RunHistory()
{
    if (gShown == this)
    {
        gShown = nullptr;
    }
}

HistoryDatabase* RunHistory::Database()
{
    if (!mOpened && Enabled())
    {
        mOpened = true;
        HistoryDatabase::Settings settings;
        settings.keepRuns = mSettings.keepRuns;
        mDatabase = HistoryDatabase::Open(mSettings.file, settings, mWarning);
    }
    return mDatabase.get();
}

HistoryOutcome RunHistory::OutcomeOf(const CaseResult& result) noexcept
{
    switch (result.outcome)
    {
    case CaseOutcome::Passed: return HistoryOutcome::Passed;
    case CaseOutcome::Skipped:
    case CaseOutcome::NotRun: return HistoryOutcome::Skipped;
    case CaseOutcome::Crashed: return HistoryOutcome::Crashed;
    case CaseOutcome::Exited: return HistoryOutcome::Exited;
    case CaseOutcome::TimedOut: return HistoryOutcome::TimedOut;
    case CaseOutcome::Interrupted: return HistoryOutcome::Interrupted;
    case CaseOutcome::Failed:
    case CaseOutcome::Error:
    case CaseOutcome::Exception:
    case CaseOutcome::Unknown: break;
    }
    return HistoryOutcome::Failed;
}

std::string RunHistory::ModuleIdentities() const
{
    // What tells two builds of a module apart without reading it: its size and time.
    std::string identities;
    for (const std::string& module : mSettings.modules)
    {
        struct stat status{};
        ::stat(module.c_str(), &status);
        identities += module + ' ' + std::to_string(status.st_size) + ' ' +
                      std::to_string(status.st_mtim.tv_sec) + '.' +
                      std::to_string(status.st_mtim.tv_nsec) + '\n';
    }
    return identities;
}

void RunHistory::RunStarted(const std::u16string& path)
{
    mRun = HistoryRun();
    mRun.startedMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    mRun.path = ToUTF8(path);
    mRun.options = mSettings.options;
    if (mSeed != nullptr && *mSeed)
    {
        mRun.seed = static_cast<std::int64_t>(**mSeed);
    }
    // A file that is not a history this console writes, or none yet, is opened now, so
    // that one that cannot be used warns before the run; a run of one that is waits beside
    // it (PendingRuns.h). Room for the run as large as the last one in this process: the
    // lists grow by a few bytes a case.
    const std::size_t cases = mLastCount;
    const std::size_t bytes = mLastPathBytes;
    if (Enabled() && !mOpened && !HistoryDatabase::Ready(mSettings.file))
    {
        Database();
    }
    mBatch.Clear();
    mBatch.Reserve(cases, bytes);
}

void RunHistory::CaseFinished(const CaseResult& result)
{
    // A case that never started has no result to remember.
    if (!Enabled() || result.outcome == CaseOutcome::NotRun)
    {
        return;
    }
    // The runner's ticks are converted at the end at one rate: the history asks for no
    // timing of its own, which would cost every case a clock reading.
    const std::u16string_view path = RelativePath(result.qualifiedName);
    // Narrowed in one pass, the ASCII test on the way: a case costs no allocation here.
    mNarrowed.resize(path.size());
    if (!NarrowedASCII(path, mNarrowed.data()))
    {
        mNarrowed = ToUTF8(path);
    }
    const HistoryOutcome outcome = OutcomeOf(result);
    const unsigned attempts = std::min(result.attempt, 0xFFFFu);
    if (result.ticks != 0)
    {
        mBatch.AddTicks(mNarrowed, outcome, attempts, result.ticks);
    }
    else
    {
        mBatch.Add(mNarrowed, outcome, attempts,
                   std::chrono::duration_cast<std::chrono::microseconds>(result.elapsed));
    }
}

void RunHistory::RunFinished(std::size_t, std::size_t, bool)
{
    if (!Enabled())
    {
        return;
    }
    mLastPathBytes = mBatch.PathBytes();
    mLastCount = mBatch.Count();
    const double rate = TickClock::Instance().TicksPerSecond();
    mBatch.ConvertTicks(rate > 0 ? 1e6 / rate : 0);
    mRun.modules = ModuleIdentities();
    // Once the file is open, the run goes straight in: the opening is paid. Otherwise it
    // waits beside the file for the next console that reads the history, unless so much
    // waits that the file should not grow further.
    std::size_t pending = 0;
    if (!mOpened && AppendPendingRun(mSettings.file, mRun, mBatch,
                                     HistoryDatabase::Settings().busyTimeout, pending))
    {
        if (pending > kMostPendingBytes)
        {
            Database();
        }
    }
    else if (HistoryDatabase* database = Database())
    {
        database->Record(mRun, mBatch);
    }
    mBatch.Clear();
}

std::optional<std::set<std::u16string>> RunHistory::LastFailed()
{
    HistoryDatabase* database = Database();
    if (database == nullptr || database->Runs() == 0)
    {
        return std::nullopt;
    }
    std::set<std::u16string> failed;
    for (const std::string& path : database->LastFailed())
    {
        failed.insert(u"root." + ToUTF16(path));
    }
    return failed;
}

std::map<std::u16string, std::chrono::microseconds> RunHistory::Durations()
{
    std::map<std::u16string, std::chrono::microseconds> durations;
    if (HistoryDatabase* database = Database())
    {
        for (const auto& [path, duration] : database->Durations())
        {
            durations.emplace(u"root." + ToUTF16(path), duration);
        }
    }
    return durations;
}

TrendSource RunHistory::TrendsOfLastRuns(std::size_t runs)
{
    return [this, runs](const std::vector<std::string>& paths)
    {
        Trends trends;
        HistoryDatabase* database = Database();
        if (database == nullptr)
        {
            return trends;
        }
        // The history keeps paths below the root.
        std::set<std::string, std::less<>> below;
        for (const std::string& path : paths)
        {
            if (path.size() > kRoot.size() && std::string_view(path).substr(0, kRoot.size()) == kRoot)
            {
                below.insert(path.substr(kRoot.size()));
            }
        }
        for (const auto& [path, points] : database->Recent(below, runs))
        {
            std::vector<TrendPoint>& drawn = trends[std::string(kRoot) + path];
            for (const HistoryPoint& point : points)
            {
                drawn.push_back({CaseOutcomeOf(point.result.outcome), point.result.attempts,
                                 static_cast<double>(point.result.duration.count()) / 1000.0,
                                 UtcText(point.startedMilliseconds)});
            }
        }
        return trends;
    };
}

void RunHistory::Show(const std::string& path, Teluv::UTF16OutputStream& output)
{
    if (!Enabled())
    {
        Line(output, "The run history is off (--no-history).");
        return;
    }
    HistoryDatabase* database = Database();
    if (database == nullptr)
    {
        Line(output, "The run history '" + mSettings.file + "' cannot be read.");
        return;
    }
    const std::vector<HistoryTrend> trends = database->Trends(path, kShownRuns);
    const std::string what = path.empty() ? std::string("every case") : "'" + path + "'";
    if (trends.empty())
    {
        Line(output, "No recorded run of " + what + " in '" + mSettings.file + "'.");
        return;
    }
    std::size_t pathWidth = 4;
    std::size_t runsWidth = 4;
    for (const HistoryTrend& trend : trends)
    {
        pathWidth = std::max(pathWidth, trend.path.size());
        runsWidth = std::max(runsWidth, trend.letters.size());
    }
    Line(output, "History of " + what + ": the last runs, oldest first");
    const auto padded = [](std::string text, std::size_t width)
    { return text + std::string(width - std::min(width, text.size()), ' '); };
    Line(output, "  " + padded("Case", pathWidth) + "  " + padded("Runs", runsWidth) +
                     "  Median      Flaky");
    for (const HistoryTrend& trend : trends)
    {
        Line(output, "  " + padded(trend.path, pathWidth) + "  " + padded(trend.letters, runsWidth) +
                         "  " + padded(Milliseconds(trend.median), 10) + "  " +
                         std::to_string(trend.flaky));
    }
    Line(output, "P passed, R passed on a retry, F failed, C crashed, X exited, T timed out, "
                 "S skipped, I interrupted. Flaky: "
                 "passes on a retry and changes of outcome between runs of the same module files.");
}

void RegisterHistoryCommands(RunHistory& history)
{
    gShown = &history;
    kestova::console::CommandRegistry::RegisterCommand(
        u"history.show",
        u"history.show [<path>] - shows the recorded runs of the cases at or below the path.",
        ShowFactory);
}

} // namespace TeluvConsole
