#pragma once

#include "report/CaseResult.h"

#include <Teluv/CaseSelector.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace TeluvConsole
{

// Thrown out of a supervised run that Ctrl-C stopped at the prompt, once its transcript and
// summary are written: the console goes back to the prompt instead of ending.
class RunInterrupted : public std::runtime_error
{
public:
    RunInterrupted() : std::runtime_error("the run was stopped by Ctrl-C") {}
};

// Ctrl-C for a person at the prompt, as a shell has it: while a line is typed it cancels
// the line; during a command it stops an in-process run after the current case (this gate
// declines every later one) and the console goes back to the prompt; a second Ctrl-C
// within a second of the first, while the command still runs (a case that hangs), ends the
// program by the signal. Passes every case to `next` otherwise. A case declined is reported
// to `reports` as not run. One per process.
class PromptInterrupts final : public Teluv::CaseSelector
{
public:
    // Not owned.
    PromptInterrupts(Teluv::CaseSelector& next, RunReport& reports)
        : mNext(next), mReports(reports)
    {
    }
    ~PromptInterrupts() override;
    PromptInterrupts(const PromptInterrupts&) = delete;
    PromptInterrupts& operator=(const PromptInterrupts&) = delete;

    // Takes SIGINT over, until destroyed. Until then the gate only passes cases on.
    void Install();

    // Told by the line editor when its wait for a key begins and ends.
    static void SetWaiting(bool waiting) noexcept;
    // True once per Ctrl-C that came while waiting for a key.
    static bool TakeCancel() noexcept;

    // Before each command: no stop asked for, none declined.
    void BeginCommand() noexcept;
    // The cases of the command's runs that a stop left out.
    std::size_t Declined() const noexcept { return mDeclined; }
    // Once the count is written (a repeated run writes it before its sum).
    void ForgetDeclined() noexcept { mDeclined = 0; }
    // The summary's last line after such a stop, in-process or supervised:
    // "    2 test(s) not run (stopped by Ctrl-C)."
    static std::string NotRunLine(std::size_t notRun);

    bool Selects(const Teluv::UTF16String& qualifiedName, std::size_t index) override;

private:
    Teluv::CaseSelector& mNext;
    RunReport& mReports;
    std::u16string mReason;
    std::size_t mDeclined = 0;
    bool mInstalled = false;
};

} // namespace TeluvConsole
