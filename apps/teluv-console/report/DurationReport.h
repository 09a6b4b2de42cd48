#pragma once

#include "report/CaseResult.h"

#include <kestova/UTF16OutputStream.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace TeluvConsole
{

// --durations N: after a run's summary, its N slowest cases with their time in
// milliseconds, slowest first (ties in tree order).
class DurationReport final : public RunReport
{
public:
    DurationReport(std::size_t count, kestova::UTF16OutputStream& output);

    void RunStarted(const std::u16string& path) override;
    void CaseFinished(const CaseResult& result) override;
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override;

private:
    std::size_t mCount;
    kestova::UTF16OutputStream& mOutput;
    std::vector<std::pair<std::chrono::nanoseconds, std::u16string>> mCases;
};

} // namespace TeluvConsole
