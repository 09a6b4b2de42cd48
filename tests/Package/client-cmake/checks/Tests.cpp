// A client module with one case that passes and one whose check fails.
#include <Teluv/UnitTesting.h>

namespace
{

class HoldsCase : public Teluv::TestCaseBase
{
public:
    HoldsCase() : TestCaseBase(Teluv::StdConstString("Holds")) {}
    void Run(Teluv::TestContext&) override {}
};

class BreaksCase : public Teluv::TestCaseBase
{
public:
    BreaksCase() : TestCaseBase(Teluv::StdConstString("Breaks")) {}
    void Run(Teluv::TestContext&) override
    {
        // Throws unconditionally, so this case fails on each run; __LINE__ ties the report to this
        // statement.
        Teluv::ThrowTestFailure("1 + 1 == 3", "checks/Tests.cpp", __LINE__, "Breaks");
    }
};

Teluv::Test* MakeChecks()
{
    auto* checks = new Teluv::TestSuite("Checks");
    checks->AddTest(new HoldsCase);
    checks->AddTest(new BreaksCase);
    return checks;
}

// Initialising this constant registers the factory as the module loads. Only the function is
// handed over here; the tree is built when MakeChecks is called.
const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"client.checks", MakeChecks);
    return true;
}();

} // namespace
