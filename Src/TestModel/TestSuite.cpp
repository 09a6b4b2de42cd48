#include <Teluv/TestSuite.h>

#include <Teluv/TestVisitor.h>
#include <TeluvFoundation/StdConstString.h>

namespace Teluv
{

// The temporary wraps the string's own character data, so the name ends at its first
// zero byte, and is released as soon as the name is made.
TestSuite::TestSuite(const std::string& name) : TestSuite(StdConstString(name.c_str())) {}

TestSuite::TestSuite(const StdConstString& name) : Test(name) {}

TestSuite::~TestSuite()
{
    for (Test* child : mChildren)
    {
        delete child;
    }
}

void TestSuite::AddTest(Test* test)
{
    mChildren.push_back(test);
}

bool TestSuite::Accept(TestVisitor& visitor)
{
    if (visitor.VisitEnterSelf(*this))
    {
        // The bound is read once; indexing rather than iterating keeps the walk defined
        // even if a visitor, against the contract, adds to this suite.
        const std::size_t count = mChildren.size();
        for (std::size_t index = 0; index < count; ++index)
        {
            if (!mChildren[index]->Accept(visitor))
            {
                break;
            }
        }
    }
    return visitor.VisitLeaveSelf(*this);
}

} // namespace Teluv
