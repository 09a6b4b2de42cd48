#pragma once

// Names a supervised case on standard error while it runs longer than a threshold, again
// each time its time doubles, as the in-process run does: a hang is never anonymous, even
// while the transcript waits for the cases before it.
#include "run/Scheduler.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TeluvConsole
{

class SlowCases
{
public:
    // A threshold of 0 names none.
    SlowCases(std::chrono::milliseconds threshold, int descriptor)
        : mThreshold(threshold), mDescriptor(descriptor)
    {
    }

    bool Enabled() const noexcept { return mThreshold.count() > 0; }
    // `running` as the scheduler has it now; `name` gives a position's qualified name.
    // `before` is called before a line is written (the progress line is erased).
    void Check(const std::vector<Scheduler::Running>& running, Scheduler::Time now,
               const std::function<std::u16string_view(Scheduler::Position)>& name,
               const std::function<void()>& before);
    // How long until a running case is due to be named.
    std::optional<Scheduler::Clock::duration> Next(Scheduler::Time now) const;

private:
    struct Watched
    {
        Scheduler::WorkerId worker;
        Scheduler::Position position;
        Scheduler::Time since;
        Scheduler::Clock::duration next; // after `since`
    };

    std::chrono::milliseconds mThreshold;
    int mDescriptor;
    std::vector<Watched> mWatched;
};

} // namespace TeluvConsole
