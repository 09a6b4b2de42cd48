// Suites and cases declared with TELUV_SUITE and TELUV_CASE: the trees their registrations
// build, across the files of a module, across a restart of the driver and an unload of the
// module.
#include "Checks/ModuleFixture.h"

#include <Teluv/UnitTesting.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using TeluvChecksTesting::DriverTest;
using TeluvChecksTesting::LoadedModule;
using ::testing::AnyOf;
using ::testing::Eq;

class SuitesModule : public DriverTest
{
protected:
    LoadedModule mModule{TELUV_CHECKS_SUITES_MODULE};
};

// Which file of the module is initialised first is not defined, so the part of Shapes that
// each file declares may come first; within a file, declarations keep their order.
const std::string kFirstFileFirst = R"(Installed tests:
----------------
Alpha.Inner.Deepest.Leaf
Local.Inside
Shapes.Circle
Shapes.Polygons.Triangle
Shapes.Polygons.Square
Shapes.Polygons.Hexagon
Shapes.Ellipse
Shapes.Line
Standalone
Zeta.Last

)";
const std::string kSecondFileFirst = R"(Installed tests:
----------------
Alpha.Inner.Deepest.Leaf
Local.Inside
Shapes.Polygons.Hexagon
Shapes.Polygons.Triangle
Shapes.Polygons.Square
Shapes.Line
Shapes.Circle
Shapes.Ellipse
Standalone
Zeta.Last

)";

TEST_F(SuitesModule, SuitesOfSeveralFilesFormOneTreeWithTopLevelTestsInPathOrder)
{
    EXPECT_THAT(List(u""), AnyOf(Eq(kFirstFileFirst), Eq(kSecondFileFirst)));
}

TEST_F(SuitesModule, ATopLevelCaseRunsOnItsOwn)
{
    EXPECT_EQ(Run(u"Standalone"), TeluvChecksTesting::WithLocations("modules/SuitesFirst.cpp",
                                                                    R"(Running tests (Standalone):
---------------------------
Running: Standalone
Elapsed Time: <ticks> clock ticks.
a top-level case; <at:standalone>; function: Standalone


Test Summary:
    1 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Standalone
)"));
}

TEST_F(SuitesModule, RestartingTheDriverInstallsTheSameTreeAnew)
{
    const std::string before = List(u"");
    const std::string run = Run(u"Shapes");
    Teluv::TestDriver::Terminate();
    EXPECT_EQ(List(u""), before);
    EXPECT_EQ(Run(u"Shapes"), run);
    EXPECT_THAT(run, ::testing::HasSubstr("    6 test(s) were run.\n    0 test(s) failed.\n"));
}

// Every node of a tree with its address, in the order of the walk.
class Walk : public Teluv::TestVisitor
{
public:
    bool VisitEnterSelf(Teluv::TestSuite& suite) override
    {
        Add("enter ", suite);
        return true;
    }
    bool VisitSelf(Teluv::TestCaseBase& testCase) override
    {
        Add("visit ", testCase);
        return true;
    }
    bool VisitLeaveSelf(Teluv::TestSuite& suite) override
    {
        Add("leave ", suite);
        return true;
    }

    std::vector<std::string> mCalls;
    std::vector<const Teluv::Test*> mNodes;

private:
    void Add(const char* what, const Teluv::Test& node)
    {
        const Teluv::UTF16String name = node.Name();
        mCalls.push_back(what + std::string(name.begin(), name.end()));
        mNodes.push_back(&node);
    }
};

TEST_F(SuitesModule, EveryCallOfTheFactoryMakesANewTree)
{
    const auto factory = mModule.Symbol<Teluv::TestFactory()>("ShapesFactory");
    ASSERT_NE(factory, nullptr);
    const std::unique_ptr<Teluv::Test> first(factory()());
    const std::unique_ptr<Teluv::Test> second(factory()());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    Walk firstWalk;
    Walk secondWalk;
    first->Accept(firstWalk);
    second->Accept(secondWalk);
    EXPECT_EQ(firstWalk.mCalls, secondWalk.mCalls);
    // An empty suite is a suite of the tree, though the listing shows nothing of it.
    EXPECT_THAT(firstWalk.mCalls,
                ::testing::IsSupersetOf({"enter Shapes", "enter Polygons", "visit Hexagon",
                                         "enter Empty", "leave Empty", "leave Shapes"}));
    for (const Teluv::Test* node : firstWalk.mNodes)
    {
        EXPECT_THAT(secondWalk.mNodes, ::testing::Not(::testing::Contains(node)));
    }
}

Teluv::Test* MakeStandIn()
{
    return new Teluv::TestFunction(Teluv::StdConstString("StandIn"), [] {});
}

// A module built with hidden visibility, as this project builds its modules, and the same
// module built with default visibility, as any client may build it.
class UnloadedModule : public DriverTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(UnloadedModule, LeavesNoRegistrationBehind)
{
    LoadedModule module(GetParam());
    EXPECT_EQ(List(u"Unloadable"), R"(Installed tests (Unloadable):
-----------------------------
Unloadable.Runs
UnloadableCase

)");

    // The installed tests hold the module's code: the driver goes first.
    Teluv::TestDriver::Terminate();
    ASSERT_TRUE(module.Unload()) << "the dynamic loader kept the module";
    EXPECT_EQ(List(u""), "Installed tests:\n----------------\n\n");

    // Both paths are free again: a registration under each is taken.
    Teluv::TestRegistry::RegisterTest(u"Unloadable", MakeStandIn);
    Teluv::TestRegistry::RegisterTest(u"UnloadableCase", MakeStandIn);
    Teluv::TestDriver::Terminate();
    EXPECT_EQ(List(u""), "Installed tests:\n----------------\nStandIn\nStandIn\n\n");
    Teluv::TestDriver::Terminate();
    Teluv::TestRegistry::UnregisterTest(u"Unloadable", MakeStandIn);
    Teluv::TestRegistry::UnregisterTest(u"UnloadableCase", MakeStandIn);
}

INSTANTIATE_TEST_SUITE_P(Visibility, UnloadedModule,
                         ::testing::Values(TELUV_CHECKS_UNLOADABLE_MODULE,
                                           TELUV_CHECKS_UNLOADABLE_DEFAULT_MODULE));

} // namespace
