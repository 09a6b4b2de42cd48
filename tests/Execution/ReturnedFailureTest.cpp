// A case declared with the macros hands its failure to the runner that offered it a slot,
// instead of throwing it; everyone else who runs such a case still sees the TestFailure.
#include "Execution/TestRunner.h"

#include "Support/TestCases.h"
#include "Support/Transcript.h"

#include <Teluv/Registration.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestFailure.h>
#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace Teluv
{
namespace
{

using TeluvTesting::Case;
using TeluvTesting::Suite;
using TeluvTesting::WithTicksMasked;

void FailingBody(TestContext&, std::size_t)
{
    CheckSupport::Fail("x == 1 (2 vs 1)",
                       CheckSupport::Location{"Body.cpp", 7, "Fails", CheckMode::Fatal});
}

void PassingBody(TestContext&, std::size_t) {}

constexpr CheckSupport::CaseInfo kFails{"Fails", "Body.cpp", 5, CheckSupport::CaseKind::Normal};
constexpr CheckSupport::CaseInfo kPasses{"Passes", "Body.cpp", 9, CheckSupport::CaseKind::Normal};

Teluv::Test* MacroCase(CheckSupport::CaseRun body, const CheckSupport::CaseInfo& info)
{
    return CheckSupport::MakeCase(CheckSupport::CaseEntry{info.name, body, 0, &info});
}

constexpr const char16_t* kFailure = u"x == 1 (2 vs 1); file: Body.cpp; line: 7; function: Fails";

std::string RunTree(TestSuite& root, TestContext& context, kestova::oUTF16StringStream& out)
{
    context.SetTraceOut(out);
    context.AddTargetPath(u"");
    context.SetVerbose(true);
    {
        TestRunner runner(context);
        root.Accept(runner);
    }
    return WithTicksMasked(out.View());
}

// Run by anyone but the runner: by the test itself, and by a case of the runner's that
// wraps it (the runner's offer names the wrapper, not the case inside).
TEST(ReturnedFailure, ACaseRunOtherwiseThrowsItsFailure)
{
    std::unique_ptr<Teluv::Test> alone(MacroCase(FailingBody, kFails));
    TestContext context;
    try
    {
        static_cast<TestCaseBase&>(*alone).Run(context);
        ADD_FAILURE() << "the failure was not thrown";
    }
    catch (const TestFailure& failure)
    {
        EXPECT_EQ(UTF16String(failure.Message()), kFailure);
    }

    auto* inner = static_cast<TestCaseBase*>(MacroCase(FailingBody, kFails));
    std::unique_ptr<TestSuite> root(Suite(
        "root", {inner, new Case("Wrapper", [inner](TestContext& c) {
                     try
                     {
                         inner->Run(c);
                     }
                     catch (const TestFailure&)
                     {
                         throw TestError("the wrapped case threw its failure");
                     }
                 })}));
    kestova::oUTF16StringStream out;
    EXPECT_EQ(RunTree(*root, context, out), R"(Running: Fails
Elapsed Time: <ticks> clock ticks.
x == 1 (2 vs 1); file: Body.cpp; line: 7; function: Fails

Running: Wrapper
Elapsed Time: <ticks> clock ticks.
class TestError!

Test sequence terminated!
)");
    // Once the run is over, no offer is left for anyone to take.
    EXPECT_THROW(inner->Run(context), TestFailure);
}

// A case that runs a tree of its own: the inner run's failures stay in the inner run, and
// the outer case's slot is there again for its own failure afterwards.
TEST(ReturnedFailure, ARunNestedInACaseKeepsEachFailureInItsOwnRun)
{
    TestContext innerContext;
    kestova::oUTF16StringStream innerOut;
    std::unique_ptr<TestSuite> innerRoot(
        Suite("root", {MacroCase(FailingBody, kFails), MacroCase(PassingBody, kPasses)}));
    std::string innerText;

    // The outer case's body: the nested run, then its own failing check.
    static std::function<void(TestContext&)> outerBody;
    outerBody = [&](TestContext&) {
        innerText = RunTree(*innerRoot, innerContext, innerOut);
        FailingBody(innerContext, 0);
    };
    std::unique_ptr<TestSuite> root(
        Suite("root", {MacroCase([](TestContext& c, std::size_t) { outerBody(c); }, kFails),
                       MacroCase(PassingBody, kPasses)}));
    TestContext context;
    kestova::oUTF16StringStream out;
    const std::string outerText = RunTree(*root, context, out);
    outerBody = nullptr;

    const std::string expected = R"(Running: Fails
Elapsed Time: <ticks> clock ticks.
x == 1 (2 vs 1); file: Body.cpp; line: 7; function: Fails

Running: Passes
Elapsed Time: <ticks> clock ticks.

)";
    EXPECT_EQ(innerText, expected);
    EXPECT_EQ(outerText, expected);
    EXPECT_EQ(context.FailedTests().size(), 1u);
    EXPECT_EQ(innerContext.FailedTests().size(), 1u);
}

} // namespace
} // namespace Teluv
