#pragma once

#include "cli/Console.h"
#include "report/CaseResult.h"

namespace TeluvConsole
{

// A run that reports failed tests makes the exit status 1.
class ExitStatusReport final : public RunReport
{
public:
    explicit ExitStatusReport(Console& console) : mConsole(console) {}
    void RunStarted(const std::u16string&) override {}
    void CaseFinished(const CaseResult&) override {}
    void RunFinished(std::size_t, std::size_t testsFailed, bool) override
    {
        if (testsFailed > 0)
        {
            mConsole.Raise(kTestsFailed);
        }
    }

private:
    Console& mConsole;
};

} // namespace TeluvConsole
