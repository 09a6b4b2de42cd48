#pragma once

#include <Teluv/TestCaseBase.h>

#include <TeluvFoundation/StdConstString.h>

namespace Teluv
{

// A test case that calls a plain function. Defined completely here, so a module that
// uses it takes its code from this header.
class TestFunction : public TestCaseBase
{
public:
    using Function = void (*)();

    // The function is not owned and must stay callable while the case exists.
    TestFunction(const StdConstString& name, Function function)
        : TestCaseBase(name), mFunction(function)
    {
    }

    // Calls the function once; the context is not passed on, and what the function
    // throws passes out unchanged.
    void Run(TestContext&) override { mFunction(); }

private:
    Function mFunction;
};

} // namespace Teluv
