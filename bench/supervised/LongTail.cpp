// W5: 960 cases of 5 ms, then 10 of 1 s last in the tree (suite "Tail"), all sleeping: in
// tree order the long ones start last and leave the other workers idle at the end.
#include <Teluv/UnitTesting.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{

void Short()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Long()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

Teluv::Test* MakeTail()
{
    auto* tail = new Teluv::TestSuite("Tail");
    for (int index = 0; index < 970; ++index)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Case%03d", index);
        tail->AddTest(new Teluv::TestFunction(Teluv::StdConstString(name), index < 960 ? Short : Long));
    }
    return tail;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"tail", MakeTail);
    return true;
}();

} // namespace
