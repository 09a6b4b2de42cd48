#include <Teluv/TestDriver.h>

#include "Driver/ModuleStatics.h"
#include "Execution/TestRunner.h"
#include "Execution/Trace.h"
#include "TestModel/TestRegistryInternal.h"
#include "Traversal/CaseCollector.h"
#include "Traversal/CaseEnumerator.h"
#include "Traversal/TestLister.h"

#include <Teluv/CaseSelector.h>
#include <Teluv/RunObserver.h>
#include <TeluvFoundation/StdConstString.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace Teluv
{
namespace
{

// Published with release ordering once the driver is fully built; every unlocked read
// uses acquire ordering, so a reader that sees it sees a complete driver.
std::atomic<TestDriver*> gDriver{nullptr};

// Set by the host; it outlives any one driver.
RunObserver* gObserver = nullptr;
CaseReportObserver* gReportObserver = nullptr;

class DriverLockScope
{
public:
    DriverLockScope() { ModuleStatics::DriverLock.Lock(nullptr); }
    ~DriverLockScope() { ModuleStatics::DriverLock.Unlock(); }
    DriverLockScope(const DriverLockScope&) = delete;
    DriverLockScope& operator=(const DriverLockScope&) = delete;
};

// The next call must find no target path, result or flag of this one, also when the walk
// ends with an exception; only the trace stream carries over.
class ResetOnExit
{
public:
    explicit ResetOnExit(TestContext& context) : mContext(context) {}
    ~ResetOnExit() { mContext.Reset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    TestContext& mContext;
};

// A listing or run uses the one context throughout; one started from inside another (a
// case calling Run) would select the outer walk's cases and clear its records when it
// ended. It is refused before it touches anything.
class WalkScope
{
public:
    explicit WalkScope(bool& walking) : mWalking(walking)
    {
        if (mWalking)
        {
            throw std::logic_error("Teluv::TestDriver: a listing or run is already under way; "
                                   "a test cannot start another");
        }
        mWalking = true;
    }
    ~WalkScope() { mWalking = false; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

private:
    bool& mWalking;
};

void PrintHeading(std::u16string_view title, const UTF16String& path, UTF16OutputStream& out)
{
    UTF16String heading(title.data(), title.size());
    if (!path.empty())
    {
        heading += u" (";
        heading += path;
        heading += u')';
    }
    heading += u':';
    Trace::EndLine(out << heading);
    for (std::size_t unit = 0; unit < heading.size(); ++unit)
    {
        out.put(u'-');
    }
    out.flush();
    Trace::EndLine(out);
}

// Hands the host's selector the index a case has in the selection, not the count of cases
// offered so far, since an ordered run offers them out of tree order.
class IndexedSelector final : public CaseSelector
{
public:
    explicit IndexedSelector(CaseSelector& selector) : mSelector(selector) {}
    bool Selects(const UTF16String& qualifiedName, std::size_t) override
    {
        return mSelector.Selects(qualifiedName, index);
    }
    std::size_t index = 0;

private:
    CaseSelector& mSelector;
};

// Runs each case of `order` as the tree walk would: inside its suites, entered outermost
// first and left again, so that the runner's path and every suite's pairing are as in a
// walk. The suites two cases in a row share stay entered between them, since entering one
// checks it, which costs a system call.
void RunCollected(const CaseCollector& collected, const std::size_t* order, std::size_t count,
                  TestContext& context, IndexedSelector& selector, TestRunner& runner)
{
    const auto& cases = collected.Cases();
    std::vector<TestSuite*> open;
    const auto leaveTo = [&](std::size_t depth)
    {
        while (open.size() > depth)
        {
            runner.VisitLeaveSelf(*open.back());
            open.pop_back();
        }
    };
    for (std::size_t at = 0; at < count && !context.IsSequenceTerminated(); ++at)
    {
        if (order[at] >= cases.size())
        {
            continue;
        }
        const CaseCollector::Entry& entry = cases[order[at]];
        const std::vector<TestSuite*>& chain = collected.Chains()[entry.chain];
        std::size_t shared = 0;
        while (shared < open.size() && shared < chain.size() && open[shared] == chain[shared])
        {
            ++shared;
        }
        leaveTo(shared);
        bool entered = true;
        while (entered && open.size() < chain.size())
        {
            TestSuite& suite = *chain[open.size()];
            entered = runner.VisitEnterSelf(suite);
            if (entered)
            {
                open.push_back(&suite);
            }
            else
            {
                // A suite whose enter failed is left at once, as a walk leaves it.
                runner.VisitLeaveSelf(suite);
            }
        }
        if (entered)
        {
            selector.index = order[at];
            runner.VisitSelf(*entry.test);
        }
    }
    leaveTo(0);
}

} // namespace

TestDriver::TestDriver(const StdConstString& rootName) : mRoot(rootName) {}

// The context goes first, then the root suite and with it every test in the tree.
TestDriver::~TestDriver() = default;

TestDriver* TestDriver::Instance()
{
    if (TestDriver* driver = gDriver.load(std::memory_order_acquire))
    {
        return driver;
    }
    const DriverLockScope lock;
    TestDriver* driver = gDriver.load(std::memory_order_acquire);
    if (driver == nullptr)
    {
        const StdConstString rootName = StdConstString::Adoptor::Adopt("root");
        driver = new TestDriver(rootName);
        gDriver.store(driver, std::memory_order_release);
    }
    return driver;
}

void TestDriver::Terminate()
{
    const DriverLockScope lock;
    TestDriver* driver = gDriver.load(std::memory_order_acquire);
    // Unpublished before it is destroyed, so no reader can find a driver being taken apart.
    gDriver.store(nullptr, std::memory_order_release);
    if (driver != nullptr)
    {
        delete driver;
        TestRegistry::Internal::ForgetInstalledTests();
    }
}

TestContext& TestDriver::Context()
{
    return mContext;
}

void TestDriver::AddTest(Test* test)
{
    mRoot.AddTest(test);
}

void TestDriver::SetRunObserver(RunObserver* observer)
{
    gObserver = observer;
}

RunObserver* TestDriver::Observer()
{
    return gObserver;
}

void TestDriver::SetCaseReportObserver(CaseReportObserver* observer)
{
    gReportObserver = observer;
}

CaseReportObserver* TestDriver::ReportObserver()
{
    return gReportObserver;
}

void TestDriver::List(const UTF16String& path)
{
    ListSelected(path, nullptr);
}

void TestDriver::List(const UTF16String& path, CaseSelector& selector)
{
    ListSelected(path, &selector);
}

void TestDriver::Run(const UTF16String& path)
{
    RunSelected(path, nullptr);
}

void TestDriver::Run(const UTF16String& path, CaseSelector& selector)
{
    RunSelected(path, &selector);
}

void TestDriver::RunBrief(const UTF16String& path, CaseSelector& selector)
{
    RunSelected(path, &selector, false);
}

void TestDriver::RunInOrder(const UTF16String& path, const std::size_t* order, std::size_t count,
                            CaseSelector& selector, bool verbose)
{
    RunSelected(path, &selector, verbose, order, count);
}

void TestDriver::Enumerate(const UTF16String& path, CaseSelector& selector)
{
    const WalkScope walk(mWalking);
    const ResetOnExit reset(mContext);
    mContext.AddTargetPath(path);
    mContext.SetCaseSelector(&selector);
    CaseEnumerator enumerator(mContext);
    mRoot.Accept(enumerator);
}

void TestDriver::ListSelected(const UTF16String& path, CaseSelector* selector)
{
    const WalkScope walk(mWalking);
    const ResetOnExit reset(mContext);
    PrintHeading(u"Installed tests", path, mContext.TraceOut());
    mContext.AddTargetPath(path);
    mContext.SetCaseSelector(selector);
    TestLister lister(mContext);
    mRoot.Accept(lister);
    Trace::EndLine(mContext.TraceOut());
}

void TestDriver::RunSelected(const UTF16String& path, CaseSelector* selector, bool verbose,
                             const std::size_t* order, std::size_t count)
{
    const WalkScope walk(mWalking);
    const ResetOnExit reset(mContext);
    PrintHeading(u"Running tests", path, mContext.TraceOut());
    mContext.AddTargetPath(path);
    std::optional<CaseCollector> collected;
    if (order != nullptr)
    {
        collected.emplace(mContext);
        mRoot.Accept(*collected);
    }
    std::optional<IndexedSelector> indexed;
    if (collected)
    {
        indexed.emplace(*selector);
    }
    mContext.SetCaseSelector(indexed ? &*indexed : selector);
    mContext.SetVerbose(verbose);
    RunObserver* observer = Observer();
    if (observer != nullptr)
    {
        observer->RunStarted(path);
    }
    TestRunner runner(mContext, observer, ReportObserver());
    if (collected)
    {
        RunCollected(*collected, order, count, mContext, *indexed, runner);
    }
    else
    {
        mRoot.Accept(runner);
    }
    UTF16OutputStream& out = mContext.TraceOut();
    Trace::EndLine(out);
    mContext.PrintSummary();
    out.flush();
    if (observer != nullptr)
    {
        observer->RunFinished(mContext.PassedCount() + mContext.FailedTests().size() +
                                  mContext.SkippedTests().size(),
                              mContext.FailedTests().size(), mContext.IsSequenceTerminated());
    }
}

} // namespace Teluv
