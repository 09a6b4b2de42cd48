// Fixtures: a new object per case and per leaf section, made before the body and destroyed
// after it, also when the body or the fixture's constructor fails.
#include <Teluv/UnitTesting.h>

#include <vector>

namespace
{

Teluv::UTF16OutputStream& Out()
{
    return Teluv::TestDriver::Instance()->Context().TraceOut();
}

class Stack
{
protected:
    Stack() { Out() << u"set-up\n"; }
    ~Stack() { Out() << u"tear-down " << items.size() << u"\n"; }

    std::vector<int> items{1};
};

struct FailingSetUp
{
    FailingSetUp()
    {
        TELUV_FAIL("cannot set up"); // at:setup
    }
    ~FailingSetUp() { Out() << u"not made, not destroyed\n"; }
};

} // namespace

TELUV_SUITE(Fixtures)
{
    TELUV_FIXTURE_CASE(Stack, Push, context)
    {
        context.TraceOut() << u"body\n";
        items.push_back(2);
        TELUV_CHECK_EQ(items.size(), 2);
    }

    TELUV_FIXTURE_CASE(Stack, StartsFresh)
    {
        TELUV_CHECK_EQ(items.size(), 1);
    }

    TELUV_FIXTURE_CASE(Stack, FreshPerLeaf)
    {
        items.push_back(2);
        TELUV_SECTION("first")
        {
            items.push_back(3);
        }
        TELUV_SECTION("second")
        {
            TELUV_CHECK_EQ(items.size(), 2);
        }
    }

    TELUV_FIXTURE_CASE(Stack, FailingBody)
    {
        TELUV_FAIL("body failed"); // at:body
    }

    TELUV_FIXTURE_CASE(FailingSetUp, NeverRuns)
    {
        Out() << u"body ran\n";
    }
}
