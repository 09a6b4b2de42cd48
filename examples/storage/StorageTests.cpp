// A client test module whose middle case meets an error after which nothing else should
// run: it throws TestError, and the run ends there.
#include <Teluv/UnitTesting.h>

#include <string>

namespace
{

using Teluv::StdConstString;
using Teluv::TestCaseBase;
using Teluv::TestContext;
using Teluv::TestSuite;

std::string gStore;

class CreateCase : public TestCaseBase
{
public:
    CreateCase() : TestCaseBase(StdConstString("Create")) {}
    void Run(TestContext&) override
    {
        gStore = "hello";
        if (gStore.size() != 5)
        {
            Teluv::ThrowTestFailure("gStore.size() == 5", __FILE__, __LINE__, "CreateCase::Run");
        }
    }
};

class ReopenCase : public TestCaseBase
{
public:
    ReopenCase() : TestCaseBase(StdConstString("Reopen")) {}
    void Run(TestContext&) override
    {
        // Without a store to reopen the cases after this one would only fail for the same
        // reason, so the whole run stops.
        throw Teluv::TestError("the store cannot be reopened");
    }
};

class ReadBackCase : public TestCaseBase
{
public:
    ReadBackCase() : TestCaseBase(StdConstString("ReadBack")) {}
    void Run(TestContext&) override {}
};

Teluv::Test* MakeStorage()
{
    auto* storage = new TestSuite("Storage");
    storage->AddTest(new CreateCase);
    storage->AddTest(new ReopenCase);
    storage->AddTest(new ReadBackCase);
    return storage;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"examples.storage", MakeStorage);
    return true;
}();

} // namespace
