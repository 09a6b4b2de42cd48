#pragma once

#include <Teluv/Export.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestSuite.h>
#include <Teluv/UTF16.h>

#include <cstddef>

namespace Teluv
{

class CaseSelector;
class CaseReportObserver;
class RunObserver;

// The one process-wide driver: it owns the root suite "root", which owns every installed
// test, and the context that every listing and run shares. Made on first use, destroyed by
// Terminate. Instance and Terminate may be called from any thread; Context, List and Run
// take no lock and must be called from one thread at a time, never while Terminate runs.
class TestDriver
{
public:
    // The driver, made (with an empty root suite and a fresh context) if there is none.
    TELUV_API static TestDriver* Instance();
    // Destroys the driver with every test in its tree; without a driver it does nothing.
    TELUV_API static void Terminate();

    TELUV_API TestContext& Context();

    // Writes "Installed tests", the path in brackets when it is not empty, and a colon,
    // over a line of as many dashes; then one line per case the path selects, and a line
    // break. Text goes to Context().TraceOut(), which the caller sets beforehand.
    TELUV_API void List(const UTF16String& path);
    // Writes the heading "Running tests" as List does, runs every case the path selects,
    // then a line break and the summary. The context is left clean afterwards, also when
    // the walk ends with an exception (which passes to the caller). A List or Run called
    // while another is under way (from a case) throws std::logic_error and changes nothing.
    TELUV_API void Run(const UTF16String& path);

    // List and Run of the cases that both the path and `selector` select (CaseSelector.h);
    // everything else as above.
    TELUV_API void List(const UTF16String& path, CaseSelector& selector);
    TELUV_API void Run(const UTF16String& path, CaseSelector& selector);
    // Run with the verbose flag clear: the heading, "Test sequence terminated!" when a case
    // ends the run, and the summary, but no "Running: " line and no log for a case. The
    // observer is told of every case as in Run; a host writes what it wants of them.
    TELUV_API void RunBrief(const UTF16String& path, CaseSelector& selector);
    // One run of the cases the path selects, in the order of `order` rather than the
    // tree's: `count` indexes as Enumerate offers them (the runnable cases the path selects,
    // from 0). The heading, each case's lines and the summary are as Run writes them, and a
    // case that ends the run ends it here too. Just before a case would run, `selector` is
    // asked of it with its index; false leaves it out. An index past the selection is passed
    // over; one given twice runs twice. With `verbose` false, as RunBrief.
    TELUV_API void RunInOrder(const UTF16String& path, const std::size_t* order,
                              std::size_t count, CaseSelector& selector, bool verbose);
    // Offers every case the path selects to `selector`, in tree order, and does nothing
    // else: no text, no run, no observer call; what Selects answers is ignored. Refused
    // during another listing or run as they are.
    TELUV_API void Enumerate(const UTF16String& path, CaseSelector& selector);

    // Hands `test` to the root suite, which owns it from then on.
    TELUV_INTERNAL void AddTest(Test* test);
    TELUV_INTERNAL TestSuite& Root() { return mRoot; }

    // The host's observer of runs, or null; not owned. It sees every run that follows,
    // by this driver or a later one, until it is replaced.
    TELUV_API static void SetRunObserver(RunObserver* observer);
    TELUV_INTERNAL static RunObserver* Observer();
    // The same for the host's observer of case reports (RunObserver.h).
    TELUV_API static void SetCaseReportObserver(CaseReportObserver* observer);
    TELUV_INTERNAL static CaseReportObserver* ReportObserver();

    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

private:
    explicit TestDriver(const StdConstString& rootName);
    ~TestDriver();

    void ListSelected(const UTF16String& path, CaseSelector* selector);
    void RunSelected(const UTF16String& path, CaseSelector* selector, bool verbose = true,
                     const std::size_t* order = nullptr, std::size_t count = 0);

    TestSuite mRoot;
    TestContext mContext;
    bool mWalking = false;
};

} // namespace Teluv
