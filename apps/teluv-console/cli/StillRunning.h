#pragma once

#include "report/CaseResult.h"
#include "report/CaseStartListener.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace TeluvConsole
{

// The line that names a case still running after `elapsed`; `name` is printable UTF-8.
std::string StillRunningLine(const std::string& name, std::chrono::steady_clock::duration elapsed);

// Names an in-process case that runs longer than a threshold on standard error while it
// runs ("still running: root.Faults.Hang (5 s); Ctrl-C to stop"), again each time its time
// doubles, so that a case that hangs is never anonymous, even while the terminal holds its
// "Running: " line back for its colour. A thread of its own waits for the thresholds; it
// starts with the first case.
class StillRunning final : public CaseStartListener, public RunReport
{
public:
    // `descriptor` gets the lines.
    StillRunning(std::chrono::milliseconds threshold, int descriptor);
    ~StillRunning() override;
    StillRunning(const StillRunning&) = delete;
    StillRunning& operator=(const StillRunning&) = delete;

    void CaseStarted(const std::u16string& qualifiedName) override;
    void RunStarted(const std::u16string&) override {}
    void CaseFinished(const CaseResult& result) override;
    void RunFinished(std::size_t, std::size_t, bool) override;

private:
    void Watch();

    const std::chrono::milliseconds mThreshold;
    const int mDescriptor;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mCase; // empty: none running
    std::chrono::steady_clock::time_point mStarted;
    unsigned long mCaseNumber = 0; // tells one case from the next of the same name
    bool mEnd = false;
    std::thread mThread;
};

} // namespace TeluvConsole
