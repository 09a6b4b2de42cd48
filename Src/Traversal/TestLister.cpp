#include "Traversal/TestLister.h"

#include "Checks/CaseNodes.h"

#include <Teluv/CaseTags.h>
#include <Teluv/Checks/CaseRun.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>
#include <kestova/utility/StringConversion.h>

namespace Teluv
{

TestLister::TestLister(TestContext& context) : mContext(context) {}

TestLister::~TestLister() = default;

// A suite that failed the qualifier's check (the host's error having returned) is
// skipped; every other suite is entered.
bool TestLister::VisitEnterSelf(TestSuite& inTestSuite)
{
    return TestQualifier::VisitEnterSelf(inTestSuite);
}

bool TestLister::VisitSelf(TestCaseBase& inTestCase)
{
    const std::u16string_view shownName = Qualify(inTestCase, mQualifiedName);
    const OfferedCase offered = CheckSupport::OfferOf(inTestCase);
    // A disabled case never runs, so it takes no index: it is listed beside the case after it.
    if (offered.disabled ? mContext.IsSelectedWithoutIndex(mQualifiedName, offered)
                         : mContext.IsSelected(mQualifiedName, offered))
    {
        UTF16OutputStream& out = mContext.TraceOut();
        out << shownName;
        if (offered.disabled)
        {
            out << u" (disabled)";
        }
        if (offered.declaration != nullptr && offered.declaration->tags != nullptr)
        {
            out << u' ';
            // Tags are checked to be printable ASCII or UTF-8 when compiled; the text is
            // shown as the console shows names.
            ForEachTag(offered.declaration->tags, [&out](std::string_view tag)
                       { out << u'[' << kestova::utility::UTF8ToUTF16(tag) << u']'; });
        }
        kestova::EndLine(out);
    }
    return true;
}

bool TestLister::VisitLeaveSelf(TestSuite& inTestSuite)
{
    TestQualifier::VisitLeaveSelf(inTestSuite);
    return true;
}

} // namespace Teluv
