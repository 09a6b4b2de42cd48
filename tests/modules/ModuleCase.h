#pragma once

// What the test modules share: a case that calls a plain function.
#include <Teluv/UnitTesting.h>

namespace TeluvTestModules
{

class Case : public Teluv::TestCaseBase
{
public:
    Case(const char* name, void (*body)()) : TestCaseBase(Teluv::StdConstString(name)), mBody(body)
    {
    }
    void Run(Teluv::TestContext&) override { mBody(); }

private:
    void (*mBody)();
};

} // namespace TeluvTestModules
