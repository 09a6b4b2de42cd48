/*
 * Keeps the name, start time and number of the current case under mMutex, and lets a second thread
 * sleep until that case has run too long. The case callbacks change this state and Watch reads it,
 * writing a line at each deadline. The destructor sets mEnd, wakes the thread and joins it.
 */
#include "cli/StillRunning.h"

#include "cli/Console.h"

#include <kestova/DescriptorOutputStream.h>
#include <kestova/utility/StringConversion.h>

namespace TeluvConsole
{

std::string StillRunningLine(const std::string& name, std::chrono::steady_clock::duration elapsed)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    return "teluv-console: still running: " + name + " (" + std::to_string(seconds.count()) +
           " s); Ctrl-C to stop\n";
}

StillRunning::StillRunning(std::chrono::milliseconds threshold, int descriptor)
    : mThreshold(threshold), mDescriptor(descriptor)
{
}

StillRunning::~StillRunning()
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mEnd = true;
    }
    mChanged.notify_all();
    if (mThread.joinable())
    {
        mThread.join();
    }
}

void StillRunning::CaseStarted(const std::u16string& qualifiedName)
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mCase = Printable(kestova::utility::UTF16ToUTF8(qualifiedName));
        mStarted = std::chrono::steady_clock::now();
        ++mCaseNumber;
    }
    if (!mThread.joinable())
    {
        mThread = std::thread([this] { Watch(); });
    }
    mChanged.notify_all();
}

void StillRunning::CaseFinished(const CaseResult&)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    // No notify is needed: Watch finds the name empty when its deadline passes, and then waits for
    // the next case.
    mCase.clear();
}

void StillRunning::RunFinished(std::size_t, std::size_t, bool)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    mCase.clear();
}

void StillRunning::Watch()
{
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mEnd)
    {
        if (mCase.empty())
        {
            mChanged.wait(lock);
            continue;
        }
        const unsigned long number = mCaseNumber;
        auto next = mThreshold;
        while (!mEnd && number == mCaseNumber && !mCase.empty())
        {
            // The deadline counts from mStarted, so a threshold of 5 s gives lines at 5, 10 and 20
            // s. A wake-up before it only has the conditions tested again, with `next` unchanged.
            if (mChanged.wait_until(lock, mStarted + next) == std::cv_status::no_timeout)
            {
                continue;
            }
            // The case may have ended between the timeout and getting the lock back.
            if (mEnd || number != mCaseNumber || mCase.empty())
            {
                break;
            }
            const std::string line =
                StillRunningLine(mCase, std::chrono::steady_clock::now() - mStarted);
            // Written with mMutex held, so CaseFinished cannot clear the case between the check
            // and the line.
            kestova::WriteAll(mDescriptor, line.data(), line.size());
            next *= 2;
        }
    }
}

} // namespace TeluvConsole
