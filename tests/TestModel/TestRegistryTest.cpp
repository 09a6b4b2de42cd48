/*
 * Follows a test from the registration of its factory to its place in the driver's root suite.
 * Make produces the factories and counts their calls in gCalls, InstallRegisteredTests turns
 * registrations into tests, and Installed reads the tree back by name prefix. Registrations
 * outlive Terminate while the tree does not, so an installation here may also call factories left
 * by earlier tests; the prefixes keep those out of the results.
 */
#include <Teluv/TestRegistry.h>

#include "Support/TestCases.h"
#include "Support/Transcript.h"

#include <Teluv/TestDriver.h>
#include <Teluv/UnitTesting.h>
#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Teluv
{
namespace
{

using TeluvTesting::Case;
using TeluvTesting::Readable;

// The registry is one table for the process, so every test uses paths and names of its
// own and looks only at the tests it made.
std::map<std::string, int> gCalls;

// Each name gives a function of its own, and so a distinct pointer to register and unregister. The
// name must be an array with static storage, as the constants at namespace scope are; a string
// literal cannot be a template argument.
template <const char* kName>
Test* Make()
{
    ++gCalls[kName];
    return new Case(kName);
}

// The names of the root suite's children that begin with `prefix`, in order.
std::vector<std::string> Installed(const std::string& prefix)
{
    class Collector : public TestVisitor
    {
    public:
        explicit Collector(std::string prefix) : mPrefix(std::move(prefix)) {}
        // True for the root alone, at depth 1, so that the cases of a nested suite are not
        // collected. The depth holds only while each enter is matched by a leave, refused suites
        // included.
        bool VisitEnterSelf(TestSuite&) override { return ++mDepth == 1; }
        bool VisitSelf(TestCaseBase& testCase) override
        {
            const std::string name = Readable(testCase.Name());
            if (name.rfind(mPrefix, 0) == 0)
            {
                names.push_back(name);
            }
            return true;
        }
        bool VisitLeaveSelf(TestSuite&) override
        {
            --mDepth;
            return true;
        }
        std::vector<std::string> names;

    private:
        std::string mPrefix;
        int mDepth = 0;
    } collector(prefix);
    TestDriver::Instance()->Root().Accept(collector);
    return collector.names;
}

class TestRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops a tree left by another test, so that installing starts afresh; the registrations
        // stay.
        TestDriver::Terminate();
        gCalls.clear();
    }
    void TearDown() override { TestDriver::Terminate(); }
};

constexpr char kOrderZeta[] = "order Zeta";
constexpr char kOrderAlpha[] = "order alpha";
constexpr char kOrderAlphaOne[] = "order alpha.one";
constexpr char kOrderEmpty[] = "order (empty path)";
constexpr char kOrderUpperAlpha[] = "order Alpha";

TEST_F(TestRegistryTest, TestsAreInstalledInAscendingOrderOfPathCodeUnits)
{
    // The calls come in another order than the expected one. By code unit 'A' is 0x41, 'Z' 0x5A
    // and 'a' 0x61, so order.Zeta goes before order.alpha.
    TestRegistry::RegisterTest(u"order.Zeta", Make<kOrderZeta>);
    TestRegistry::RegisterTest(u"order.alpha.one", Make<kOrderAlphaOne>);
    TestRegistry::RegisterTest(u"order.alpha", Make<kOrderAlpha>);
    TestRegistry::RegisterTest(u"order.Alpha", Make<kOrderUpperAlpha>);
    TestRegistry::RegisterTest(u"order", Make<kOrderEmpty>);
    EXPECT_TRUE(gCalls.empty()) << "registering calls no factory";

    TestRegistry::InstallRegisteredTests();

    // Capitals before small letters; a path before every longer one that begins with it.
    EXPECT_EQ(Installed("order "),
              (std::vector<std::string>{kOrderEmpty, kOrderUpperAlpha, kOrderZeta, kOrderAlpha,
                                        kOrderAlphaOne}));
}

constexpr char kDuplicateFirst[] = "duplicate first";
constexpr char kDuplicateSecond[] = "duplicate second";

TEST_F(TestRegistryTest, OnlyTheFirstRegistrationOfAPathCounts)
{
    TestRegistry::RegisterTest(u"duplicate", Make<kDuplicateFirst>);
    TestRegistry::RegisterTest(u"duplicate", Make<kDuplicateSecond>);
    TestRegistry::InstallRegisteredTests();
    EXPECT_EQ(Installed("duplicate "), (std::vector<std::string>{kDuplicateFirst}));
    EXPECT_EQ(gCalls[kDuplicateFirst], 1);
    EXPECT_EQ(gCalls.count(kDuplicateSecond), 0u);
}

constexpr char kDotted[] = "dotted test";

TEST_F(TestRegistryTest, APathWithFullStopsIsOnlyAKeyAndItsTestADirectChildOfTheRoot)
{
    TestRegistry::RegisterTest(u"dotted.a.b.c", Make<kDotted>);
    TestRegistry::InstallRegisteredTests();
    // Installed looks no deeper than the root, so finding the test shows that it is not nested in
    // suites made from a, b or c.
    EXPECT_EQ(Installed("dotted "), (std::vector<std::string>{kDotted}));
}

TEST_F(TestRegistryTest, InstallingWithNothingRegisteredMakesTheDriverAndAnEmptyRoot)
{
    // A fresh process, whose registry has never been used.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary again for this statement, so registrations made by
    // earlier tests are not there. The exit status carries the result: 0 when the listing is the
    // heading and nothing more.
    EXPECT_EXIT(
        {
            TestRegistry::InstallRegisteredTests();
            kestova::oUTF16StringStream out;
            TestDriver::Instance()->Context().SetTraceOut(out);
            TestDriver::Instance()->List(u"");
            std::exit(Readable(out.View()) == "Installed tests:\n----------------\n\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

constexpr char kRestartA[] = "restart a";
constexpr char kRestartB[] = "restart b";

TEST_F(TestRegistryTest, AfterTerminateTheNextInstallationMakesEveryTestAnew)
{
    TestRegistry::RegisterTest(u"restart.a", Make<kRestartA>);
    TestRegistry::RegisterTest(u"restart.b", Make<kRestartB>);

    UnitTesting::Initialize();
    TestRegistry::InstallRegisteredTests();
    // Ends the first tree but not the registrations, so the second installation calls both
    // factories again and the counts reach 2.
    UnitTesting::Terminate();
    UnitTesting::Initialize();
    TestRegistry::InstallRegisteredTests();

    EXPECT_EQ(Installed("restart "), (std::vector<std::string>{kRestartA, kRestartB}));
    EXPECT_EQ(gCalls[kRestartA], 2);
    EXPECT_EQ(gCalls[kRestartB], 2);
    UnitTesting::Terminate();
}

constexpr char kAgainEarly[] = "again early";
constexpr char kAgainLate[] = "again late";

TEST_F(TestRegistryTest, ASecondInstallationAddsOnlyWhatIsNotInTheTreeYet)
{
    TestRegistry::RegisterTest(u"again.early", Make<kAgainEarly>);
    TestRegistry::InstallRegisteredTests();
    TestRegistry::RegisterTest(u"again.late", Make<kAgainLate>);
    // Brings in again.late alone; the next call finds both paths in the tree and calls neither
    // factory.
    TestRegistry::InstallRegisteredTests();
    TestRegistry::InstallRegisteredTests();

    EXPECT_EQ(Installed("again "), (std::vector<std::string>{kAgainEarly, kAgainLate}));
    EXPECT_EQ(gCalls[kAgainEarly], 1);
    EXPECT_EQ(gCalls[kAgainLate], 1);
}

constexpr char kKept[] = "unregister kept";
constexpr char kWithdrawn[] = "unregister withdrawn";
constexpr char kOther[] = "unregister other";

TEST_F(TestRegistryTest, UnregisteringWithdrawsOnlyTheFactoryThatIsRegistered)
{
    TestRegistry::RegisterTest(u"unregister.kept", Make<kKept>);
    TestRegistry::RegisterTest(u"unregister.withdrawn", Make<kWithdrawn>);
    TestRegistry::UnregisterTest(u"unregister.withdrawn", Make<kWithdrawn>);
    TestRegistry::UnregisterTest(u"unregister.kept", Make<kOther>); // not its factory
    TestRegistry::UnregisterTest(u"unregister.never", Make<kOther>);
    TestRegistry::InstallRegisteredTests();
    EXPECT_EQ(Installed("unregister "), (std::vector<std::string>{kKept}));

    // The path is free again for a new registration.
    TestRegistry::RegisterTest(u"unregister.withdrawn", Make<kOther>);
    TestRegistry::InstallRegisteredTests();
    // kKept is still in the tree from the first installation; kOther now stands under the
    // withdrawn path and is listed by its own name.
    EXPECT_EQ(Installed("unregister "), (std::vector<std::string>{kKept, kOther}));
}

constexpr char kThrowBefore[] = "throw before";
constexpr char kThrowAfter[] = "throw after";
bool gThrowerFails = true;

Test* MakeThrower()
{
    // Counted before the throw, so that a failed attempt shows in gCalls too.
    ++gCalls["throw thrower"];
    if (gThrowerFails)
    {
        throw std::runtime_error("factory failed");
    }
    return new Case("throw thrower");
}

TEST_F(TestRegistryTest, AFactoryThatThrowsStopsTheInstallationAndIsTriedAgainNextTime)
{
    TestRegistry::RegisterTest(u"throw.1", Make<kThrowBefore>);
    TestRegistry::RegisterTest(u"throw.2", MakeThrower);
    TestRegistry::RegisterTest(u"throw.3", Make<kThrowAfter>);

    gThrowerFails = true;
    EXPECT_THROW(TestRegistry::InstallRegisteredTests(), std::runtime_error);
    // throw.1 was added before the failure and stays; throw.3 comes later in path order and was
    // not reached.
    EXPECT_EQ(Installed("throw "), (std::vector<std::string>{kThrowBefore}));

    // Stays false when the test ends: the registration outlasts it, and a later installation in
    // this process would otherwise throw.
    gThrowerFails = false;
    TestRegistry::InstallRegisteredTests();
    EXPECT_EQ(Installed("throw "),
              (std::vector<std::string>{kThrowBefore, "throw thrower", kThrowAfter}));
    // The first test was already in the tree and is not made again; the thrower has one call that
    // threw and one that made its test.
    EXPECT_EQ(gCalls[kThrowBefore], 1);
    EXPECT_EQ(gCalls["throw thrower"], 2);
}

Test* MakeNothing()
{
    return nullptr;
}

TEST_F(TestRegistryTest, AFactoryThatReturnsNoTestIsReportedByItsPath)
{
    // In a process of its own, so that the broken registration troubles no other test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The registration is made in the child process alone. Status 0 is reached through the
    // invalid_argument handler, and the message printed there to stderr is what the pattern is
    // matched against.
    EXPECT_EXIT(
        {
            TestRegistry::RegisterTest(u"null", MakeNothing);
            try
            {
                TestRegistry::InstallRegisteredTests();
            }
            catch (const std::invalid_argument& error)
            {
                std::fprintf(stderr, "%s\n", error.what());
                std::exit(0);
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(0),
        "the test factory registered under \"null\" returned no test");
}

} // namespace
} // namespace Teluv
