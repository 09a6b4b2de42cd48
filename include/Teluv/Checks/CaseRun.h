#pragma once

// One run of a test case as TELUV_CASE and its kin declare it: everything between the
// runner and the body that gives the authoring layer its meaning. In the library, so that
// a file of many cases compiles none of it.
#include <Teluv/Checks/Report.h>
#include <Teluv/Export.h>

#include <cstddef>

namespace Teluv
{
class TestContext;

namespace CheckSupport
{

// Runs body `index` of a declaration (its row or type) once with the run's context.
using CaseRun = void (*)(TestContext&, std::size_t index);

enum class CaseKind
{
    Normal,
    ShouldFail, // passes when it fails, fails when it passes
    Disabled    // listed, never run
};

// What a declaration says of its cases, as one object.
struct CaseInfo
{
    const char* name;
    const char* file;
    int line;
    CaseKind kind;
    const char* tags = nullptr; // "[slow][net]" (CaseTags.h); null for none
};

// Runs the body once per leaf section path (Sections.h); a case expected to fail turns the
// outcome round ("passed, though it is expected to fail"). Each run of the body:
// - collects the expectations that fail during it, in order, with their context lines; if
//   any failed, the run fails with all of them, one to a line, when the body ends;
// - a TestFailure (a failed check) fails the run with the expectations recorded before it,
//   then its own message;
// - a TestError or other exception of the library's family passes through unchanged, so
//   that the runner gives it its meaning (a TestError ends the run); so does a skip, unless
//   expectations failed before it;
// - anything else (a standard exception, an int) fails the run like a check would, with
//   "unexpected exception <type>: "<what()>"" and the case's file, line and name, and the
//   run goes on.
// A failed run ends that run only; the case then fails with one line per failed run, each
// led by its section path. Anything else thrown ends the case at once.
TELUV_API void RunCase(TestContext& context, CaseRun body, std::size_t index,
                       const CaseInfo& info);

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

using CheckSupport::CaseInfo;
using CheckSupport::CaseKind;
using CheckSupport::CaseRun;

} // namespace Detail
} // namespace Teluv
