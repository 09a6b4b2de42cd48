/*
 * Writes a line for each case that has run past a threshold, then again as its time doubles. Check
 * compares the cases running now with those it saw last time and keeps the next due time of each
 * in mWatched; Next reads that list to say how long the caller may sleep. Check needs a threshold
 * above 0, as doubling 0 would never pass the elapsed time.
 */
#include "run/SlowCases.h"

#include "cli/Console.h"
#include "cli/StillRunning.h"

#include <kestova/DescriptorOutputStream.h>
#include <kestova/utility/StringConversion.h>

#include <algorithm>

namespace TeluvConsole
{

void SlowCases::Check(const std::vector<Scheduler::Running>& running, Scheduler::Time now,
                      const std::function<std::u16string_view(Scheduler::Position)>& name,
                      const std::function<void()>& before)
{
    std::vector<Watched> watched;
    watched.reserve(running.size());
    for (const Scheduler::Running& current : running)
    {
        // The start time is compared too, so a retry on the same worker begins again at the
        // threshold.
        const auto known = std::find_if(mWatched.begin(), mWatched.end(), [&](const Watched& old)
                                        { return old.worker == current.worker &&
                                                 old.position == current.position &&
                                                 old.since == current.since; });
        Watched entry = known != mWatched.end()
                            ? *known
                            : Watched{current.worker, current.position, current.since, mThreshold};
        if (now - entry.since >= entry.next)
        {
            before();
            const std::u16string_view qualified = name(entry.position);
            const std::string line = StillRunningLine(
                Printable(kestova::utility::UTF16ToUTF8(qualified)), now - entry.since);
            kestova::WriteAll(mDescriptor, line.data(), line.size());
            // One line however late the check: with a threshold of 10 s and 45 s elapsed, next
            // goes 10, 20, 40, 80.
            while (entry.next <= now - entry.since)
            {
                entry.next *= 2;
            }
        }
        watched.push_back(entry);
    }
    // Cases no longer running drop out here.
    mWatched = std::move(watched);
}

std::optional<Scheduler::Clock::duration> SlowCases::Next(Scheduler::Time now) const
{
    std::optional<Scheduler::Clock::duration> next;
    for (const Watched& entry : mWatched)
    {
        // An overdue case gives 0, not a negative wait.
        const auto left = std::max(entry.since + entry.next - now, Scheduler::Clock::duration{});
        next = next ? std::min(*next, left) : left;
    }
    return next;
}

} // namespace TeluvConsole
