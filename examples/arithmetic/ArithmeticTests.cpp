// A client test module: suites nested two deep, whose cases pass or report a failed check.
#include <Teluv/UnitTesting.h>

#include <numeric>
#include <string>

namespace
{

using Teluv::StdConstString;
using Teluv::TestCaseBase;
using Teluv::TestContext;
using Teluv::TestSuite;
using Teluv::ThrowTestFailure;

int Divide(int dividend, int divisor)
{
    return divisor == 0 ? 0 : dividend / divisor;
}

class AddCase : public TestCaseBase
{
public:
    AddCase() : TestCaseBase(StdConstString("Add")) {}
    void Run(TestContext&) override
    {
        if (2 + 2 != 4)
        {
            ThrowTestFailure("2 + 2 == 4", __FILE__, __LINE__, "AddCase::Run");
        }
    }
};

class SubtractCase : public TestCaseBase
{
public:
    SubtractCase() : TestCaseBase(StdConstString("Subtract")) {}
    void Run(TestContext&) override
    {
        if (7 - 10 != -3)
        {
            ThrowTestFailure("7 - 10 == -3", __FILE__, __LINE__, "SubtractCase::Run");
        }
    }
};

// Fails on purpose, to show how a failed check reads.
class DivideByZeroCase : public TestCaseBase
{
public:
    DivideByZeroCase() : TestCaseBase(StdConstString("DivideByZero")) {}
    void Run(TestContext&) override
    {
        if (Divide(1, 0) != 1)
        {
            ThrowTestFailure("Divide(1, 0) == 1", "ArithmeticTests.cpp", __LINE__,
                             "DivideByZeroCase::Run");
        }
    }
};

class GreatestCommonDivisorCase : public TestCaseBase
{
public:
    GreatestCommonDivisorCase() : TestCaseBase(StdConstString("GreatestCommonDivisor")) {}
    void Run(TestContext&) override
    {
        if (std::gcd(12, 18) != 6)
        {
            ThrowTestFailure("gcd(12, 18) == 6", __FILE__, __LINE__,
                             "GreatestCommonDivisorCase::Run");
        }
    }
};

Teluv::Test* MakeArithmetic()
{
    auto* integers = new TestSuite("Integers");
    integers->AddTest(new AddCase);
    integers->AddTest(new SubtractCase);
    integers->AddTest(new DivideByZeroCase);

    auto* fractions = new TestSuite("Fractions");
    fractions->AddTest(new GreatestCommonDivisorCase);

    auto* arithmetic = new TestSuite("Arithmetic");
    arithmetic->AddTest(integers);
    arithmetic->AddTest(fractions);
    return arithmetic;
}

// Registered while the module loads; the host installs it later.
const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"examples.arithmetic", MakeArithmetic);
    return true;
}();

} // namespace
