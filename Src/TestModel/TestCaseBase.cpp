/*
 * A case ends the walk's descent: it hands itself to the visitor, and a false answer stops its
 * suite's loop.
 */
#include <Teluv/TestCaseBase.h>

#include <Teluv/TestVisitor.h>

namespace Teluv
{

TestCaseBase::TestCaseBase(const UTF16String& name) : Test(name) {}

TestCaseBase::TestCaseBase(const StdConstString& name) : Test(name) {}

TestCaseBase::~TestCaseBase() = default;

bool TestCaseBase::Accept(TestVisitor& visitor)
{
    return visitor.VisitSelf(*this);
}

} // namespace Teluv
