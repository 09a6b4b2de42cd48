// A client module as a host would load one: its cases derive from the library's classes
// and its tree is handed to the test through a plain function.
#include <Teluv/UnitTesting.h>

namespace
{

class AddCase : public Teluv::TestCaseBase
{
public:
    AddCase() : TestCaseBase(Teluv::StdConstString("Add")) {}
    void Run(Teluv::TestContext&) override {}
};

class SubCase : public Teluv::TestCaseBase
{
public:
    SubCase() : TestCaseBase(u"Sub") {}
    void Run(Teluv::TestContext&) override {}
};

void Nothing() {}

} // namespace

extern "C" __attribute__((visibility("default"))) Teluv::Test* MakeModuleTree()
{
    auto* math = new Teluv::TestSuite(std::string("Math"));
    math->AddTest(new AddCase);
    math->AddTest(new SubCase);
    auto* module = new Teluv::TestSuite("Module");
    module->AddTest(math);
    module->AddTest(new Teluv::TestFunction(Teluv::StdConstString("Plain"), Nothing));
    return module;
}
