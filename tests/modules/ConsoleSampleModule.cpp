// A module for the console's tests: a small tree with one failing check.
#include "ModuleCase.h"

namespace
{

using TeluvTestModules::Case;

void Pass() {}
void FailDivision()
{
    Teluv::ThrowTestFailure("b != 0", "SampleTests", 42, "Div");
}

Teluv::Test* MakeSample()
{
    auto* math = new Teluv::TestSuite("Math");
    math->AddTest(new Case("Add", Pass));
    math->AddTest(new Case("Div", FailDivision));
    auto* text = new Teluv::TestSuite("Text");
    text->AddTest(new Case("Upper", Pass));
    auto* sample = new Teluv::TestSuite("Sample");
    sample->AddTest(math);
    sample->AddTest(text);
    return sample;
}

Teluv::Test* MakeLoose()
{
    return new Case("Loose", Pass);
}

// Static initialisation runs this lambda, so both makers are registered without an explicit call;
// a tree is built only when its maker is called.
const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"sample", MakeSample);
    Teluv::TestRegistry::RegisterTest(u"loose", MakeLoose);
    return true;
}();

} // namespace
