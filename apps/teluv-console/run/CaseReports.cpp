/*
 * Builds the Attempt for one case, either from a worker's frame (ReadFinished) or from a wait
 * status and the supervisor's own clocks (Fault, BrokeProtocol). These builders fill in the texts
 * and offsets but leave the result's log, trace, message and reason views unset. Complete sets
 * those, so it has to follow the last change to the texts. Captured output takes a separate path
 * through OutputSpool, which keeps it in memory or in a file.
 */
#include "run/CaseReports.h"

#include "report/TickClock.h"
#include "run/Capture.h"
#include "run/Worker.h"

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

std::u16string Widen(std::string_view ascii)
{
    // One char becomes one UTF-16 unit, which is right for ASCII only.
    return std::u16string(ascii.begin(), ascii.end());
}

// How a process that reported nothing for its case ended, as the case's outcome.
void SetEnd(CaseResult& result, int status)
{
    if (WIFSIGNALED(status))
    {
        result.outcome = CaseOutcome::Crashed;
        result.signal = WTERMSIG(status);
        return;
    }
    result.outcome = CaseOutcome::Exited;
    // A wait status of 768 gives exit status 3; one that is neither a signal nor an exit is kept
    // raw.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : status;
}

} // namespace

void Attempt::Complete()
{
    result.log = log;
    result.trace = trace;
    // Cut from the view set just above, so the message shares the attempt's text.
    result.message = result.log.substr(message.start, message.size);
    if (reasonStart != 0)
    {
        // The reason runs to the message's end: start 30, size 12 and reasonStart 35 give 42 - 35
        // = 7 units.
        result.reason = result.log.substr(reasonStart, message.start + message.size - reasonStart);
    }
}

std::string DescribeEnd(int status)
{
    if (WIFSIGNALED(status))
    {
        return "Crashed: " + DescribeSignal(WTERMSIG(status));
    }
    if (WIFEXITED(status))
    {
        return "Exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return "Ended with wait status " + std::to_string(status);
}

Leak LeakOf(std::uint8_t sent)
{
    // Checked before the cast; a kind added after Process is refused until this bound moves.
    if (sent > static_cast<std::uint8_t>(Leak::Process))
    {
        throw Protocol::Broken("a worker sent a leak of unknown kind");
    }
    return static_cast<Leak>(sent);
}

Leak Worse(Leak left, Leak right)
{
    // HoldingOutput wins wherever it stands in the enum; other kinds compare by their numeric
    // values.
    if (left == Leak::HoldingOutput || right == Leak::HoldingOutput)
    {
        return Leak::HoldingOutput;
    }
    return std::max(left, right);
}

void OutputSpool::Keep(CapturedOutput& output, Protocol::Capture capture)
{
    constexpr std::size_t kKeptInMemory = 4096;
    // Exactly 4096 bytes still stay in memory. If the file cannot be made, this output stays in
    // memory too and the next large one tries again.
    if (capture.kept.size() > kKeptInMemory && !mFile)
    {
        std::string error;
        const int descriptor = CaptureFile::Create(error, "teluv-run-output");
        if (descriptor >= 0)
        {
            mFile = std::make_shared<const CapturedOutput::File>(descriptor);
        }
    }
    if (capture.kept.size() > kKeptInMemory && mFile &&
        Protocol::WriteAll(mFile->Descriptor(), capture.kept.data(), capture.kept.size()))
    {
        output.AssignFile(mFile, mEnd, capture.kept.size(), capture.total);
        mEnd += capture.kept.size();
        return;
    }
    if (mFile)
    {
        // A write that failed part way moved the end.
        const off_t end = ::lseek(mFile->Descriptor(), 0, SEEK_END);
        // If 500 bytes were written at 10000 before the failure, the next output starts at 10500,
        // past the fragment.
        mEnd = end < 0 ? mEnd : static_cast<std::uint64_t>(end);
    }
    output.Assign(std::move(capture.kept), capture.total);
}

std::unique_ptr<Attempt> ReadFinished(Protocol::Reader& reader, std::u16string_view name,
                                      OutputSpool& spool)
{
    auto attempt = std::make_unique<Attempt>();
    CaseResult& result = attempt->result;
    result.qualifiedName.assign(name.begin(), name.end());
    const std::uint8_t outcome = reader.U8();
    if (outcome > static_cast<std::uint8_t>(CaseOutcome::Skipped))
    {
        throw Protocol::Broken("a worker sent an outcome of unknown kind");
    }
    result.outcome = static_cast<CaseOutcome>(outcome);
    result.elapsed = std::chrono::nanoseconds(reader.U64());
    result.ticks = reader.U64();
    attempt->trace = reader.Text16();
    attempt->log = reader.Text16();
    attempt->message.start = reader.U32();
    attempt->message.size = reader.U32();
    attempt->reasonStart = reader.U32();
    // The start is checked first so that the subtraction cannot wrap, and subtracting avoids a sum
    // that could. With a log of 100 units and a start of 90, a size of 11 is refused.
    if (attempt->message.start > attempt->log.size() ||
        attempt->message.size > attempt->log.size() - attempt->message.start ||
        (attempt->reasonStart != 0 &&
         (attempt->reasonStart < attempt->message.start ||
          attempt->reasonStart > attempt->message.start + attempt->message.size)))
    {
        throw Protocol::Broken("a worker sent a message outside its log");
    }
    Protocol::Capture out = reader.TakeCapture();
    Protocol::Capture err = reader.TakeCapture();
    result.leak = LeakOf(reader.U8());
    // Spooled only after the last check, so a refused frame leaves nothing in the file.
    spool.Keep(result.out, std::move(out));
    spool.Keep(result.err, std::move(err));
    return attempt;
}

std::unique_ptr<Attempt> Fault(const CaseInHand& inHand, double timeoutSeconds, int status)
{
    auto attempt = std::make_unique<Attempt>();
    CaseResult& result = attempt->result;
    result.qualifiedName.assign(inHand.name.begin(), inHand.name.end());
    if (inHand.timedOut)
    {
        result.outcome = CaseOutcome::TimedOut;
        result.timeoutSeconds = timeoutSeconds;
    }
    else
    {
        SetEnd(result, status);
    }
    // No worker time exists here, so the span reaches to this call, including any delay in
    // noticing the end.
    result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - inHand.since);
    result.ticks = TickClock::Now() - inHand.sinceTicks;
    return attempt;
}

std::unique_ptr<Attempt> BrokeProtocol(const CaseInHand& inHand, double timeoutSeconds)
{
    // The 0 only satisfies Fault; the outcome it picks is replaced on the next line.
    std::unique_ptr<Attempt> attempt = Fault(inHand, timeoutSeconds, 0);
    attempt->result.outcome = CaseOutcome::Failed;
    attempt->log = u"Elapsed Time: " + Widen(std::to_string(attempt->result.ticks)) + u" clock ticks.\n";
    // The message starts after the elapsed-time line, and its size is taken before the final
    // newline, so neither belongs to it.
    attempt->message.start = static_cast<std::uint32_t>(attempt->log.size());
    attempt->log += Widen(Worker::kBrokeProtocol);
    attempt->message.size = static_cast<std::uint32_t>(attempt->log.size() - attempt->message.start);
    attempt->log += u"\n";
    return attempt;
}

} // namespace TeluvConsole
