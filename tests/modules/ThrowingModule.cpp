// A client module whose cases end in every way a case can, thrown from this library and
// caught by the runner in the unit-testing library.
#include "ModuleCase.h"

#include <stdexcept>

namespace
{

using TeluvTestModules::Case;

// An exception class of the module's own, derived from the library family.
class ModuleError : public Teluv::Exception
{
public:
    const char* what() const noexcept override { return "module error text"; }
};

Teluv::Test* MakeThrowing()
{
    auto* suite = new Teluv::TestSuite("Throwing");
    suite->AddTest(new Case("Pass", [] {}));
    suite->AddTest(
        new Case("Check", [] { Teluv::ThrowTestFailure("x == 1", "Module.cpp", 7, "Check"); }));
    suite->AddTest(new Case("Failure", [] { throw Teluv::TestFailure(u"thrown by the module"); }));
    suite->AddTest(new Case("Error", [] { throw Teluv::TestError(); }));
    suite->AddTest(new Case("Derived", [] { throw ModuleError(); }));
    suite->AddTest(new Case("Standard", [] { throw std::runtime_error("standard"); }));
    suite->AddTest(new Case("Int", [] { throw 42; }));
    return suite;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"throwing", MakeThrowing);
    return true;
}();

} // namespace
