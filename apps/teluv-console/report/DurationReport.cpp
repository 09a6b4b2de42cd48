/*
 * Keeps the elapsed time and name of each case that ran and, once the run ends, prints the slowest
 * ones. RunStarted empties the list, CaseFinished fills it, and RunFinished sorts it in place and
 * writes its head, so every run gets a list of its own.
 */
#include "report/DurationReport.h"

#include "report/TickClock.h"

#include <algorithm>
#include <cstdio>

namespace TeluvConsole
{

DurationReport::DurationReport(std::size_t count, kestova::UTF16OutputStream& output)
    : mCount(count), mOutput(output)
{
}

void DurationReport::RunStarted(const std::u16string&)
{
    mCases.clear();
}

void DurationReport::CaseFinished(const CaseResult& result)
{
    if (result.outcome == CaseOutcome::NotRun)
    {
        return;
    }
    // As listings show it: below the root suite.
    const std::size_t dot = result.qualifiedName.find(u'.');
    // "root.Math.Add" is kept as "Math.Add"; a name without a dot stays whole.
    mCases.emplace_back(result.elapsed, dot == std::u16string::npos
                                            ? result.qualifiedName
                                            : result.qualifiedName.substr(dot + 1));
}

void DurationReport::RunFinished(std::size_t, std::size_t, bool)
{
    const std::size_t shown = std::min(mCount, mCases.size());
    // With a count of 0 or no recorded case, not even the heading is printed.
    if (shown == 0)
    {
        return;
    }
    std::stable_sort(mCases.begin(), mCases.end(),
                     [](const auto& left, const auto& right) { return left.first > right.first; });
    mOutput << "Slowest " << shown << " of " << mCases.size() << " case(s):";
    kestova::EndLine(mOutput);
    for (std::size_t index = 0; index < shown; ++index)
    {
        char milliseconds[32];
        // Nanoseconds over 1e6 are milliseconds: 2500000 prints as 2.500, right-aligned in 12
        // columns.
        std::snprintf(milliseconds, sizeof milliseconds, "%12.3f ms  ",
                      static_cast<double>(mCases[index].first.count()) / 1e6);
        mOutput << milliseconds << mCases[index].second;
        kestova::EndLine(mOutput);
    }
    mOutput.flush();
}

} // namespace TeluvConsole
