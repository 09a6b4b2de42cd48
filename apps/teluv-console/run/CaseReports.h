#pragma once

// A case's attempt as a supervised run gets it: read from a worker's Finished or
// ChildEnded frame, or made up when the process running it ended without a word.
#include "report/CaseResult.h"
#include "run/Protocol.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace TeluvConsole
{

struct Attempt
{
    CaseResult result; // its views point into this attempt once Complete has been called
    std::u16string log;
    std::u16string trace; // what the case wrote to the trace stream itself
    struct
    {
        std::uint32_t start = 0;
        std::uint32_t size = 0;
    } message;                     // in `log`
    std::uint32_t reasonStart = 0; // in `log`, 0 for none

    // Points the result's views at the texts; the attempt stays where it is from here on.
    void Complete();
};

// What a worker's end status says ("Crashed: signal 11 (...)"), for the console's errors.
std::string DescribeEnd(int status);

Leak LeakOf(std::uint8_t sent);
// One holding the output outweighs one that does not.
Leak Worse(Leak left, Leak right);

// Output of more than a few lines waits in the run's spool file until it is written out,
// so that the console's memory does not grow with it; the file is made when first needed.
class OutputSpool
{
public:
    void Keep(CapturedOutput& output, Protocol::Capture capture);

private:
    std::shared_ptr<const CapturedOutput::File> mFile;
    std::uint64_t mEnd = 0;
};

// A Finished frame's fields after the case's index. Throws Protocol::Broken on what the
// protocol does not allow.
std::unique_ptr<Attempt> ReadFinished(Protocol::Reader& reader, std::u16string_view name,
                                      OutputSpool& spool);

// The case a process ran when it ended (wait status `status`, or 0 for none) without
// reporting it: crashed, exited, or stopped for running past `timeoutSeconds`.
struct CaseInHand
{
    std::u16string_view name;
    bool timedOut = false;
    std::chrono::steady_clock::time_point since;
    std::uint64_t sinceTicks = 0;
};
std::unique_ptr<Attempt> Fault(const CaseInHand& inHand, double timeoutSeconds, int status);
// The case that wrote to, closed or replaced its worker's protocol descriptors.
std::unique_ptr<Attempt> BrokeProtocol(const CaseInHand& inHand, double timeoutSeconds);

} // namespace TeluvConsole
