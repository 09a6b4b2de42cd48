/*
 * Runs the inner handler again and again and sums up the passes. Each turn of Run sets the
 * shuffle, writes the pass line, hands the path to mInner and judges the pass by whether
 * mTestsFailed grew. That counter changes only in RunFinished, so this object must also receive
 * the inner runs' reports, or no pass counts as failed.
 */
#include "run/RepeatedRuns.h"

#include "run/Selection.h"

#include "cli/Interrupts.h"

#include <kestova/utility/StringConversion.h>

namespace TeluvConsole
{

RepeatedRuns::RepeatedRuns(Settings settings, TestCommandHandler& inner, Selection& selection,
                           Teluv::UTF16OutputStream& output)
    : mSettings(std::move(settings)), mInner(inner), mSelection(selection), mOutput(output)
{
}

std::string RepeatedRuns::PassLine(std::size_t pass, std::optional<std::size_t> of,
                                   std::optional<std::uint32_t> seed)
{
    std::string line = "Pass " + std::to_string(pass);
    if (of)
    {
        line += " of " + std::to_string(*of);
    }
    if (seed)
    {
        line += " (seed " + std::to_string(*seed) + ")";
    }
    return line;
}

void RepeatedRuns::Line(const std::string& text)
{
    mOutput << kestova::utility::UTF8ToUTF16(text);
    kestova::EndLine(mOutput);
}

void RepeatedRuns::Run(const kestova::UTF16String& path)
{
    const std::optional<std::size_t> bound = mSettings.repeat;
    std::size_t passes = 0;
    std::size_t failedPasses = 0;
    std::size_t firstFailed = 0;
    // The counters go on growing from one Run to the next, so the sum needs their values at the
    // start of this one.
    const std::size_t testsRunBefore = mTestsRun;
    const std::size_t testsFailedBefore = mTestsFailed;
    // Puts the earlier shuffle back however Run is left, by return or by exception.
    struct Restore
    {
        Selection& selection;
        std::optional<std::uint64_t> seed;
        ~Restore() { selection.SetShuffle(seed); }
    } restore{mSelection, mSelection.ShuffleSeed()};
    // Without a bound, only a stop, a failure under untilFail or an exception ends the loop. A
    // bound of 0 runs no pass but still writes the sum.
    while (!bound || passes < *bound)
    {
        ++passes;
        std::optional<std::uint32_t> seed;
        // With seed 7, pass 3 gets 7 + 2 = 9; after 4294967295 comes 0.
        if (mSettings.seed)
        {
            // Wraps at 2^32, the range --seed takes.
            seed = static_cast<std::uint32_t>(*mSettings.seed + (passes - 1));
            mSelection.SetShuffle(*seed);
        }
        if (passes > 1)
        {
            kestova::EndLine(mOutput);
        }
        Line(PassLine(passes, bound, seed));
        const std::size_t failedBefore = mTestsFailed;
        bool interrupted = false;
        try
        {
            mInner.Run(path);
        }
        catch (const RunInterrupted&)
        {
            // A supervised run stopped at the prompt: the passes so far are still summed.
            interrupted = true;
        }
        const bool failed = mTestsFailed > failedBefore;
        // The increment is reached only for a failed pass, and the old value is 0 just once, which
        // fixes firstFailed.
        if (failed && failedPasses++ == 0)
        {
            firstFailed = passes;
        }
        if (interrupted)
        {
            WriteSum(passes, bound, failedPasses, firstFailed, testsRunBefore, testsFailedBefore);
            // Thrown anew once the sum is out, so that the caller still learns of the interrupt.
            throw RunInterrupted();
        }
        if ((mSettings.stopped && mSettings.stopped()) || (failed && mSettings.untilFail))
        {
            break;
        }
    }
    WriteSum(passes, bound, failedPasses, firstFailed, testsRunBefore, testsFailedBefore);
}

void RepeatedRuns::WriteSum(std::size_t passes, std::optional<std::size_t> bound,
                            std::size_t failedPasses, std::size_t firstFailed,
                            std::size_t testsRunBefore, std::size_t testsFailedBefore)
{
    if (mSettings.beforeSum)
    {
        mSettings.beforeSum();
    }
    std::string sum = "All passes: " + std::to_string(passes);
    // The bound is named only when the passes ended early: "All passes: 3 of 10 run", but "All
    // passes: 10 run".
    if (bound && passes < *bound)
    {
        sum += " of " + std::to_string(*bound);
    }
    sum += " run, " + std::to_string(failedPasses) + " failed";
    if (failedPasses > 0)
    {
        sum += " (the first: pass " + std::to_string(firstFailed) + ")";
    }
    sum += "; " + std::to_string(mTestsRun - testsRunBefore) + " test(s) were run, " +
           std::to_string(mTestsFailed - testsFailedBefore) + " test(s) failed.";
    kestova::EndLine(mOutput);
    Line(sum);
}

} // namespace TeluvConsole
