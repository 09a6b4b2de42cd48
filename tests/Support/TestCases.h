#pragma once

// Small building blocks for test trees in the library's own tests.
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestSuite.h>
#include <TeluvFoundation/StdConstString.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace TeluvTesting
{

// A test case whose body is a function object.
class Case : public Teluv::TestCaseBase
{
public:
    using Body = std::function<void(Teluv::TestContext&)>;

    explicit Case(const char* name, Body body = {})
        : TestCaseBase(Teluv::StdConstString(name)), mBody(std::move(body))
    {
    }

    void Run(Teluv::TestContext& context) override
    {
        if (mBody)
        {
            mBody(context);
        }
    }

private:
    Body mBody;
};

// A case that notes its own destruction.
class WatchedCase : public Case
{
public:
    WatchedCase(const char* name, bool& destroyed) : Case(name), mDestroyed(destroyed) {}
    ~WatchedCase() override { mDestroyed = true; }

private:
    bool& mDestroyed;
};

inline Teluv::TestSuite* Suite(const char* name, std::initializer_list<Teluv::Test*> children)
{
    auto* suite = new Teluv::TestSuite(name);
    for (Teluv::Test* child : children)
    {
        suite->AddTest(child);
    }
    return suite;
}

} // namespace TeluvTesting
