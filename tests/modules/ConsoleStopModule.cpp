// A module for the console's tests whose second case ends the run.
#include "ModuleCase.h"

namespace
{

using TeluvTestModules::Case;

void Pass() {}
void Halt()
{
    throw Teluv::TestError();
}

Teluv::Test* MakeStop()
{
    auto* stop = new Teluv::TestSuite("Stop");
    stop->AddTest(new Case("First", Pass));
    stop->AddTest(new Case("Halt", Halt));
    stop->AddTest(new Case("Never", Pass));
    return stop;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"stop", MakeStop);
    return true;
}();

} // namespace
