#pragma once

#include "cli/Console.h"
#include "report/CaseResult.h"

#include <Teluv/UTF16.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace TeluvConsole
{

class Selection;

// --repeat and --until-fail, in front of the handler that carries a run out: each
// "test.run" becomes passes, each a whole run of the inner handler under a line "Pass K of
// N" ("Pass K" when only --until-fail bounds them), and a last line adds them up. With
// --order rand pass K is shuffled with the seed plus K - 1, shown on its line, so that any
// one pass can be run again alone. It also follows the runs as a report, for the counts.
class RepeatedRuns final : public TestCommandHandler, public RunReport
{
public:
    struct Settings
    {
        std::optional<std::size_t> repeat; // --repeat; unset with --until-fail: no bound
        bool untilFail = false;
        std::optional<std::uint32_t> seed; // --order rand
        // True when a stop (Ctrl-C, a signal) ended the last pass: no other starts.
        std::function<bool()> stopped;
        // Writes what a stopped pass leaves to say before the sum of the passes.
        std::function<void()> beforeSum;
    };

    // Nothing is owned.
    RepeatedRuns(Settings settings, TestCommandHandler& inner, Selection& selection,
                 Teluv::UTF16OutputStream& output);

    static bool Needed(const Settings& settings) noexcept
    {
        return settings.repeat.has_value() || settings.untilFail;
    }

    void List(const kestova::UTF16String& path) override { mInner.List(path); }
    void Run(const kestova::UTF16String& path) override;

    void RunStarted(const std::u16string&) override {}
    void CaseFinished(const CaseResult&) override {}
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool) override
    {
        mTestsRun += testsRun;
        mTestsFailed += testsFailed;
    }

    // "Pass 2 of 5", "Pass 2 (seed 8)".
    static std::string PassLine(std::size_t pass, std::optional<std::size_t> of,
                                std::optional<std::uint32_t> seed);

private:
    void Line(const std::string& text);
    void WriteSum(std::size_t passes, std::optional<std::size_t> bound, std::size_t failedPasses,
                  std::size_t firstFailed, std::size_t testsRunBefore,
                  std::size_t testsFailedBefore);

    Settings mSettings;
    TestCommandHandler& mInner;
    Selection& mSelection;
    Teluv::UTF16OutputStream& mOutput;
    std::size_t mTestsRun = 0;
    std::size_t mTestsFailed = 0;
};

} // namespace TeluvConsole
