#include <Teluv/Checks/CaseRun.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestFailure.h>

#include "Checks/ActiveCheck.h"
#include "Checks/ExpectationRecorder.h"
#include "Checks/SectionTracker.h"

#include <kestova/utility/StringConversion.h>

#include <string>

namespace Teluv::CheckSupport
{
namespace
{

// The failure of a body that threw something of no meaning to the runner: its type and
// what(), charged to the check whose expression threw it, or else to the case's declaration.
[[noreturn]] void FailEscaped(ExpectationRecorder& recorder, const CaseInfo& info)
{
    std::string description;
    const ActiveCheck* const check = InnermostCheck();
    if (check != nullptr)
    {
        // The check's function is not known here: the case's name is what a check in its
        // body names.
        const CheckSite site = SiteOf(check->site);
        description = site.text;
        description += " (threw ";
        AppendCaught(description);
        description += ')';
        recorder.Record(
            FailureMessage(description, site.file.c_str(), site.line, info.name, nullptr));
    }
    else
    {
        description = "unexpected exception ";
        AppendCaught(description);
        recorder.Record(FailureMessage(description, info.file, info.line, info.name, nullptr));
    }
    ForgetChecks();
    throw TestFailure(recorder.Messages());
}

// One run of the body. Each run has a recorder of its own: a body run several times
// reports each run apart.
void RunOnce(TestContext& context, CaseRun body, std::size_t index, const CaseInfo& info)
{
    ExpectationRecorder recorder;
    ForgetChecks();
    try
    {
        body(context, index);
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
        FailEscaped(recorder, info);
    }
    if (!recorder.Empty())
    {
        throw TestFailure(recorder.Messages());
    }
}

void RunLeaves(TestContext& context, CaseRun body, std::size_t index, const CaseInfo& info)
{
    SectionTracker tracker;
    UTF16String failures;
    bool again = true;
    while (again)
    {
        tracker.StartRun();
        try
        {
            RunOnce(context, body, index, info);
        }
        catch (const TestFailure& failure)
        {
            const std::string leaf = tracker.LeafText();
            failures += failures.empty() ? u"" : u"\n";
            if (!leaf.empty())
            {
                failures += u"[";
                failures += kestova::utility::UTF8ToUTF16(leaf);
                failures += u"] ";
            }
            failures += failure.Message();
        }
        catch (...)
        {
            // A skip or an error ends the case; the leaves that failed before still fail it.
            if (failures.empty())
            {
                throw;
            }
            break;
        }
        again = tracker.FinishRun();
    }
    if (!failures.empty())
    {
        throw TestFailure(failures);
    }
}

} // namespace

void RunCase(TestContext& context, CaseRun body, std::size_t index, const CaseInfo& info)
{
    if (info.kind != CaseKind::ShouldFail)
    {
        RunLeaves(context, body, index, info);
        return;
    }
    try
    {
        RunLeaves(context, body, index, info);
    }
    catch (const TestFailure&)
    {
        return;
    }
    ThrowTestFailure("passed, though it is expected to fail", info.file, info.line, info.name);
}

} // namespace Teluv::CheckSupport
