// A client module as a host loads and unloads it: it registers its test while it loads
// and withdraws the registration while it unloads, so no factory of it outlives its code.
#include <Teluv/UnitTesting.h>

namespace
{

class Ping : public Teluv::TestCaseBase
{
public:
    Ping() : TestCaseBase(Teluv::StdConstString("Ping")) {}
    void Run(Teluv::TestContext&) override {}
};

Teluv::Test* MakeLifecycle()
{
    auto* suite = new Teluv::TestSuite("Lifecycle");
    suite->AddTest(new Ping);
    return suite;
}

struct Registration
{
    Registration() { Teluv::TestRegistry::RegisterTest(u"lifecycle", MakeLifecycle); }
    ~Registration() { Teluv::TestRegistry::UnregisterTest(u"lifecycle", MakeLifecycle); }
} registration;

} // namespace
