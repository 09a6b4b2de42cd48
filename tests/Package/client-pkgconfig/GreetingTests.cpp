// A client module built with a plain compiler command and pkg-config's flags alone.
#include <Teluv/UnitTesting.h>
#include <kestova/kestova.h>

namespace
{

class HelloCase : public Teluv::TestCaseBase
{
public:
    HelloCase() : TestCaseBase(Teluv::StdConstString("Hello")) {}
    void Run(Teluv::TestContext&) override
    {
        // Compares a UTF-16 literal with its UTF-8 form, which for ASCII has the same five
        // characters, so the case needs a working call into the library.
        if (kestova::utility::UTF16ToUTF8(u"hello") != "hello")
        {
            Teluv::ThrowTestFailure("hello survives UTF-8", "GreetingTests.cpp", 0, "Hello");
        }
    }
};

class FarewellCase : public Teluv::TestCaseBase
{
public:
    FarewellCase() : TestCaseBase(Teluv::StdConstString("Farewell")) {}
    void Run(Teluv::TestContext&) override
    {
        // File name and line are fixed arguments, so the reported position stays the same when the
        // code around it moves.
        Teluv::ThrowTestFailure("farewell fails on purpose", "GreetingTests.cpp", 27, "Farewell");
    }
};

Teluv::Test* MakeGreeting()
{
    auto* greeting = new Teluv::TestSuite("Greeting");
    greeting->AddTest(new HelloCase);
    greeting->AddTest(new FarewellCase);
    return greeting;
}

// Registers the factory while the module's statics are initialised, before any code asks for the
// tree.
const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"client.greeting", MakeGreeting);
    return true;
}();

} // namespace
