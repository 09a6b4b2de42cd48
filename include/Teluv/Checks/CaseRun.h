#pragma once

// One run of a test case's body, as TELUV_CASE makes it: everything between the runner and
// the body that gives the authoring layer its meaning.
#include <Teluv/Checks/Exceptions.h>
#include <Teluv/Checks/Report.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestFailure.h>

#include <string>
#include <utility>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

// The failure of a body that threw something of no meaning to the runner: its type and
// what(), at the case's declaration.
[[noreturn]] inline void FailEscaped(ExpectationRecorder& recorder, const char* file, int line,
                                     const char* function)
{
    std::string description = "unexpected exception ";
    AppendCaught(description);
    recorder.Record(CheckSupport::FailureMessage(description, file, line, function, nullptr));
    throw TestFailure(recorder.Messages());
}

// Calls `body(context)` once and turns what happened into the case's outcome:
// - the expectations that failed during the call are collected, in order, with their
//   context lines; if any failed, the case fails with all of them, one to a line, when
//   the body ends;
// - a TestFailure (a failed check) fails the case with the expectations recorded before
//   it, then its own message;
// - a TestError or other exception of the library's family passes through unchanged, so
//   that the runner gives it its meaning (a TestError ends the run); so does a skip, unless
//   expectations failed before it;
// - anything else (a standard exception, an int) fails the case like a check would, with
//   "unexpected exception <type>: "<what()>"" and `file`, `line` and `function`, the case's
//   place and name, and the run goes on.
// Each call has recorder of its own: a body run several times reports each run apart.
template <class Body>
void RunCaseBody(Body&& body, TestContext& context, const char* file, int line,
                 const char* function)
{
    ExpectationRecorder recorder;
    try
    {
        std::forward<Body>(body)(context);
    }
    catch (const TestFailure& failure)
    {
        if (recorder.Empty())
        {
            throw;
        }
        recorder.Record(failure.Message());
        throw TestFailure(recorder.Messages());
    }
    catch (const Exception&)
    {
        throw;
    }
    catch (const TestSkipped&)
    {
        // A skip after failed expectations is no skip: the case failed.
        if (!recorder.Empty())
        {
            throw TestFailure(recorder.Messages());
        }
        throw;
    }
    catch (...)
    {
        FailEscaped(recorder, file, line, function);
    }
    if (!recorder.Empty())
    {
        throw TestFailure(recorder.Messages());
    }
}

} // namespace Detail
} // namespace Teluv
