#pragma once

// FOR REPLACEMENT AT INTEGRATION: passes a supervised run's case results to the console's
// existing run observers (the exit status and today's JUnit report), until the JUnit
// writer takes CaseResults itself. Times and captured output do not reach the report
// through it.
#include "report/CaseResult.h"

#include <Teluv/RunObserver.h>

namespace TeluvConsole
{

class ObserverReport final : public RunReport
{
public:
    explicit ObserverReport(Teluv::RunObserver& observer) : mObserver(observer) {}

    void RunStarted(const std::u16string& path) override
    {
        mObserver.RunStarted(Teluv::UTF16String(path.begin(), path.end()));
    }
    void CaseFinished(const CaseResult& result) override
    {
        const Teluv::UTF16String name(result.qualifiedName.begin(), result.qualifiedName.end());
        const std::size_t dot = result.qualifiedName.find(u'.');
        mObserver.CaseStarted(name, std::u16string_view(result.qualifiedName)
                                        .substr(dot == std::u16string::npos ? 0 : dot + 1));
        mObserver.CaseFinished(name, result.outcome, result.log);
    }
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override
    {
        mObserver.RunFinished(testsRun, testsFailed, terminated);
    }

private:
    Teluv::RunObserver& mObserver;
};

} // namespace TeluvConsole
