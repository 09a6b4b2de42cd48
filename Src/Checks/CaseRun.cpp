#include <Teluv/Checks/CaseRun.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestFailure.h>

#include "Checks/ActiveCheck.h"
#include "Checks/CaseOutcome.h"
#include "Checks/ExpectationRecorder.h"
#include "Checks/FailureMessage.h"
#include "Checks/SectionTracker.h"
#include "Execution/ReturnedFailure.h"

#include <kestova/utility/StringConversion.h>

#include <string>

namespace Teluv::CheckSupport
{
namespace
{

// The failure of a body that threw something of no meaning to the runner: its type and
// what(), charged to the check whose expression threw it, or else to the case's declaration.
void NoteEscaped(ExpectationRecorder& recorder, const CaseInfo& info)
{
    Text description;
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
        recorder.Record(FailureMessage(description, std::string(site.file).c_str(), site.line,
                                       info.name, nullptr));
    }
    else
    {
        description = "unexpected exception ";
        AppendCaught(description);
        recorder.Record(FailureMessage(description, info.file, info.line, info.name, nullptr));
    }
    ForgetChecks();
}

// One run of the body; returns whether it failed, with its failure in `failure`. Each run
// has a recorder of its own: a body run several times reports each run apart. A failure is
// returned rather than thrown on: each rethrow would unwind again.
bool RunOnce(TestContext& context, CaseRun body, std::size_t index, const CaseInfo& info,
             UTF16String& failure)
{
    ExpectationRecorder recorder;
    ForgetChecks();
    try
    {
        body(context, index);
    }
    catch (const TestFailure& thrown)
    {
        if (recorder.Empty())
        {
            failure.assign(thrown.Message());
            return true;
        }
        recorder.Record(thrown.Message());
    }
    catch (const Exception&)
    {
        throw;
    }
    catch (const TestSkipped&)
    {
        // A skip after failed expectations is no skip: the case failed.
        if (recorder.Empty())
        {
            throw;
        }
    }
    catch (...)
    {
        NoteEscaped(recorder, info);
    }
    if (recorder.Empty())
    {
        return false;
    }
    failure = recorder.Messages();
    return true;
}

// Runs every leaf; returns whether any failed, with one line per failed run in `failures`.
bool RunLeaves(TestContext& context, CaseRun body, std::size_t index, const CaseInfo& info,
               UTF16String& failures)
{
    SectionTracker tracker;
    UTF16String failure;
    bool again = true;
    while (again)
    {
        tracker.StartRun();
        bool failed = false;
        try
        {
            failed = RunOnce(context, body, index, info, failure);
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
        if (failed)
        {
            const std::string leaf = tracker.LeafText();
            if (failures.empty() && leaf.empty())
            {
                failures.swap(failure); // the usual case: one run, no sections
                again = tracker.FinishRun();
                continue;
            }
            failures += failures.empty() ? u"" : u"\n";
            if (!leaf.empty())
            {
                failures += u"[";
                failures += kestova::utility::UTF8ToUTF16(leaf);
                failures += u"] ";
            }
            failures += failure;
        }
        again = tracker.FinishRun();
    }
    return !failures.empty();
}

} // namespace

void RunCaseInto(TestContext& context, CaseRun body, std::size_t index, const CaseInfo& info,
                 ReturnedFailure* slot)
{
    UTF16String failures;
    const bool failed = RunLeaves(context, body, index, info, failures);
    if (info.kind == CaseKind::ShouldFail)
    {
        if (failed)
        {
            return;
        }
        ThrowTestFailure("passed, though it is expected to fail", info.file, info.line,
                         info.name);
    }
    if (!failed)
    {
        return;
    }
    if (slot != nullptr)
    {
        slot->failed = true;
        slot->message = std::move(failures);
        return;
    }
    throw TestFailure(failures);
}

void RunCase(TestContext& context, CaseRun body, std::size_t index, const CaseInfo& info)
{
    RunCaseInto(context, body, index, info, nullptr);
}

} // namespace Teluv::CheckSupport
