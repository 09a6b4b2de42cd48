#pragma once

// Declares test cases from function bodies, groups them into suites and registers every
// top-level test while the module is being initialised, with no factory written by hand:
//
//   TELUV_SUITE(Arithmetic)
//   {
//       TELUV_SUITE(Integers)
//       {
//           TELUV_CASE(Add)
//           {
//               TELUV_CHECK_EQ(2 + 2, 4);
//           }
//           TELUV_CASE(Trace, context)
//           {
//               context.TraceOut() << u"traced\n";
//           }
//       }
//   }
//
// A suite is a namespace, so one suite may be continued in other files of the module; a
// case or suite written outside every suite is a top-level test of its own, registered
// under its name. Compiled into the client module; nothing here is exported from it.
#include <Teluv/Checks.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestRegistry.h>
#include <Teluv/TestSuite.h>
#include <Teluv/UTF16.h>
#include <TeluvFoundation/StdConstString.h>
#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

using CaseBody = void (*)(TestContext&);

// A case as declared: its name and where, for the failure of an exception that escapes
// its body. One per TELUV_CASE, a constant of the case's own.
struct CaseDeclaration
{
    const char* name;
    const char* file;
    int line;
};

// Where a declaration outside every suite goes: straight under the root suite, through a
// registration of its own.
struct TopLevel
{
};

// A registration path is the name itself, widened as the library widens names.
inline UTF16String PathOf(const char* name)
{
    return kestova::utility::AsciiToUTF16(name, std::strlen(name));
}

class BodyCase final : public TestCaseBase
{
public:
    BodyCase(const CaseDeclaration& declaration, CaseBody body)
        : TestCaseBase(StdConstString(declaration.name)), mDeclaration(declaration), mBody(body)
    {
    }

    void Run(TestContext& context) override
    {
        RunCaseBody(mBody, context, mDeclaration.file, mDeclaration.line, mDeclaration.name);
    }

private:
    const CaseDeclaration& mDeclaration;
    CaseBody mBody;
};

// A suite as declared: its name and its children in the order the module's static
// initialisation added them. Every factory call builds a new tree from it.
class Suite
{
public:
    Suite(const char* name, TopLevel, TestFactory factory)
        : mName(name), mPath(PathOf(name)), mFactory(factory)
    {
        TestRegistry::RegisterTest(mPath, mFactory);
    }

    Suite(const char* name, Suite& parent, TestFactory) : mName(name), mParent(&parent)
    {
        parent.mChildren.push_back(Child{nullptr, nullptr, this});
    }

    ~Suite()
    {
        if (mParent == nullptr)
        {
            TestRegistry::UnregisterTest(mPath, mFactory);
        }
        else
        {
            std::vector<Child>& siblings = mParent->mChildren;
            siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                          [this](const Child& child)
                                          { return child.suite == this; }),
                           siblings.end());
        }
    }

    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    void AddCase(const CaseDeclaration& declaration, CaseBody body)
    {
        mChildren.push_back(Child{&declaration, body, nullptr});
    }

    Test* Make() const
    {
        auto* suite = new TestSuite(mName);
        std::unique_ptr<Test> owner(suite);
        for (const Child& child : mChildren)
        {
            // AddTest leaves the test with the caller when it cannot take it.
            std::unique_ptr<Test> test(child.suite != nullptr
                                           ? child.suite->Make()
                                           : new BodyCase(*child.declaration, child.body));
            suite->AddTest(test.get());
            test.release();
        }
        return owner.release();
    }

private:
    struct Child
    {
        const CaseDeclaration* declaration; // a case: what it is and its body
        CaseBody body;
        const Suite* suite; // a nested suite
    };

    const char* mName;
    Suite* mParent = nullptr;
    UTF16String mPath; // made beforehand, so that unregistering needs no memory
    TestFactory mFactory = nullptr;
    std::vector<Child> mChildren;
};

// A case of a suite, or a top-level case with a registration of its own.
class CaseRegistration
{
public:
    CaseRegistration(TopLevel, const CaseDeclaration& declaration, CaseBody, TestFactory factory)
        : mPath(PathOf(declaration.name)), mFactory(factory)
    {
        TestRegistry::RegisterTest(mPath, mFactory);
    }

    CaseRegistration(Suite& suite, const CaseDeclaration& declaration, CaseBody body, TestFactory)
    {
        suite.AddCase(declaration, body);
    }

    ~CaseRegistration()
    {
        if (mFactory != nullptr)
        {
            TestRegistry::UnregisterTest(mPath, mFactory);
        }
    }

    CaseRegistration(const CaseRegistration&) = delete;
    CaseRegistration& operator=(const CaseRegistration&) = delete;

private:
    UTF16String mPath;
    TestFactory mFactory = nullptr;
};

template <Suite& (*TheSuite)()>
Test* MakeSuite()
{
    return TheSuite().Make();
}

template <class Case>
Test* MakeCase()
{
    return new BodyCase(Case::TeluvDetailDeclaration, &Case::TeluvDetailBody);
}

} // namespace Detail
} // namespace Teluv

// Outside every suite, declarations are top-level tests. Each TELUV_SUITE declares its own
// TeluvDetailCurrentSuite, which hides this one inside it.
TELUV_DETAIL_LOCAL constexpr ::Teluv::Detail::TopLevel TeluvDetailCurrentSuite() noexcept
{
    return {};
}

// Opens the suite `name` (a namespace of that name, written at namespace scope): the braces
// that follow hold its cases and nested suites. A top-level suite is registered under the
// path `name`. Continue a suite in another file by writing the same TELUV_SUITE lines
// there, outside any unnamed namespace; within one file, write each suite once.
#define TELUV_SUITE(name)                                                                          \
    namespace name                                                                                 \
    {                                                                                              \
    /* Declared before this suite's own, so it still finds the enclosing one. */                   \
    TELUV_DETAIL_LOCAL inline decltype(auto) TeluvDetailEnclosingSuite()                           \
    {                                                                                              \
        return TeluvDetailCurrentSuite();                                                          \
    }                                                                                              \
    TELUV_DETAIL_LOCAL inline ::Teluv::Detail::Suite& TeluvDetailCurrentSuite()                    \
    {                                                                                              \
        static ::Teluv::Detail::Suite suite(                                                       \
            #name, TeluvDetailEnclosingSuite(),                                                    \
            &::Teluv::Detail::MakeSuite<&TeluvDetailCurrentSuite>);                                \
        return suite;                                                                              \
    }                                                                                              \
    /* Made here, so that it takes its place among its siblings even when it is empty. */          \
    [[maybe_unused]] static ::Teluv::Detail::Suite& teluvDetailSuite = TeluvDetailCurrentSuite();  \
    }                                                                                              \
    namespace name

// Declares the test case `name`; the braces that follow are its body. Name a second
// argument to receive the run's Teluv::TestContext&: TELUV_CASE(Trace, context) { ... }.
// Checks in the body report the case's name as their function. The body runs through
// Teluv::Detail::RunCaseBody (Checks/CaseRun.h): its failed expectations are reported when
// it ends, and an exception from outside the library fails the case and the run goes on.
#define TELUV_CASE(...) TELUV_DETAIL_CASE(__VA_ARGS__, , )
// The two empty arguments give the variadic part an argument even for TELUV_CASE(name),
// which C++17 asks for.
#define TELUV_DETAIL_CASE(name, context, ...)                                                      \
    struct TELUV_DETAIL_LOCAL TeluvCase_##name                                                     \
    {                                                                                              \
        static constexpr const char TeluvDetailName[] = #name;                                     \
        static constexpr ::Teluv::Detail::CaseDeclaration TeluvDetailDeclaration{                  \
            TeluvDetailName, __FILE__, __LINE__};                                                  \
        static constexpr const char* TeluvDetailFunction(const char*) noexcept                     \
        {                                                                                          \
            return TeluvDetailName;                                                                \
        }                                                                                          \
        static void TeluvDetailBody(::Teluv::TestContext&);                                        \
    };                                                                                             \
    [[maybe_unused]] static const ::Teluv::Detail::CaseRegistration teluvCaseRegistration_##name{  \
        TeluvDetailCurrentSuite(), TeluvCase_##name::TeluvDetailDeclaration,                       \
        &TeluvCase_##name::TeluvDetailBody, &::Teluv::Detail::MakeCase<TeluvCase_##name>};         \
    void TeluvCase_##name::TeluvDetailBody([[maybe_unused]] ::Teluv::TestContext& context)
