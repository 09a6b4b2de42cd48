// A client module whose cases all pass. They call both host libraries directly, which the
// module links only as public dependencies of the unit-testing library.
#include <Teluv/UnitTesting.h>
#include <TeluvFoundation/TeluvFoundation.h>
#include <kestova/kestova.h>

#include <string>

namespace
{

class SquareCase : public Teluv::TestCaseBase
{
public:
    SquareCase() : TestCaseBase(Teluv::StdConstString("Square")) {}
    void Run(Teluv::TestContext&) override
    {
        const Teluv::StdConstString name = Teluv::StdConstString::Adoptor::Adopt("square");
        // The size check exercises the adopted string, since "square" has six characters; the
        // arithmetic merely gives the case its subject. A wrong size is therefore also reported as
        // "4 * 4 == 16".
        if (name.size() != 6 || 4 * 4 != 16)
        {
            Teluv::ThrowTestFailure("4 * 4 == 16", "shapes/Tests.cpp", __LINE__, "Square");
        }
    }
};

class CircleCase : public Teluv::TestCaseBase
{
public:
    CircleCase() : TestCaseBase(Teluv::StdConstString("Circle")) {}
    void Run(Teluv::TestContext&) override
    {
        // One character outside ASCII, three bytes in UTF-8 but a single UTF-16 unit, so the round
        // trip has to change the length both ways.
        const std::string circle = "\xE2\x97\x8B";
        if (kestova::utility::UTF16ToUTF8(kestova::utility::UTF8ToUTF16(circle)) != circle)
        {
            Teluv::ThrowTestFailure("UTF-8 round trip", "shapes/Tests.cpp", __LINE__, "Circle");
        }
    }
};

Teluv::Test* MakeShapes()
{
    auto* shapes = new Teluv::TestSuite("Shapes");
    shapes->AddTest(new SquareCase);
    shapes->AddTest(new CircleCase);
    return shapes;
}

// The lambda exists for its side effect: it registers the factory during static initialisation,
// and the returned value only gives the constant something to hold.
const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"client.shapes", MakeShapes);
    return true;
}();

} // namespace
