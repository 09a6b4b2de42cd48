#pragma once

#include <Teluv/UTF16.h>

namespace Teluv
{

class TestCaseBase;

// A failed check handed from a case to the runner without a throw. Throwing the failure
// out of the case costs a second unwinding through the case and the runner, several
// microseconds; a case declared with the macros already catches its checks' failures, so
// it may leave the message here and return instead.
//
// The runner offers its slot to the one case it is about to run; only that case's own Run
// may take the offer, so that a case run any other way (by a wrapping case, or directly)
// still throws, and a run nested inside a case offers a slot of its own.
struct ReturnedFailure
{
    const TestCaseBase* offeredTo = nullptr;
    bool failed = false;
    UTF16String message; // the TestFailure's message, when failed

    // The slot offered on this thread, if any (a plain pointer: no thread exit work).
    static ReturnedFailure* Offered() noexcept;
    static void Offer(ReturnedFailure* slot) noexcept;
    // The slot offered to `running`, withdrawn from anyone else; null when none was.
    static ReturnedFailure* Take(const TestCaseBase& running) noexcept;
};

} // namespace Teluv
