// Tests of the library as client modules see it: through the shared libraries and the
// public headers only.
#include <Teluv/UnitTesting.h>
#include <kestova/config/ThrowError.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// C linkage leaves parameter types out of the symbol name, so a declaration here that differs from
// the definition would still link.
extern "C" int CatchHostError(void (*call)(), std::string* message);
extern "C" Teluv::Test* MakeModuleTree();

namespace
{

void RaiseContractViolation()
{
    // Fills all four replacement arguments, as the message has nothing to replace. The test below
    // expects only the text after the '=' to arrive.
    const kestova::config::ReplacementValue none;
    kestova::config::ThrowError(kestova::config::kErrorLevelError,
                                "$$$/kestova/test=Raised in the host library", 1, 2, true, none,
                                none, none, none);
}

TEST(CrossLibrary, AHostErrorThrownInOneLibraryIsCaughtByTypeInAnother)
{
    std::string message;
    EXPECT_EQ(CatchHostError(RaiseContractViolation, &message), 1);
    EXPECT_EQ(message, "Raised in the host library");
}

// Records the walk as one line per call. Each method returns true so that the walk goes on through
// the whole tree.
class NameCollector : public Teluv::TestVisitor
{
public:
    bool VisitEnterSelf(Teluv::TestSuite& suite) override
    {
        Add("enter ", suite.Name());
        return true;
    }
    bool VisitSelf(Teluv::TestCaseBase& testCase) override
    {
        Add("visit ", testCase.Name());
        return true;
    }
    bool VisitLeaveSelf(Teluv::TestSuite& suite) override
    {
        Add("leave ", suite.Name());
        return true;
    }
    std::vector<std::string> calls;

private:
    void Add(const char* what, const Teluv::UTF16String& name)
    {
        // Narrows each UTF-16 unit to a char, which keeps the name intact only while it is ASCII.
        calls.push_back(what + std::string(name.begin(), name.end()));
    }
};

TEST(CrossLibrary, ATreeBuiltInAClientModuleIsWalkedAndDestroyedHere)
{
    std::unique_ptr<Teluv::Test> tree(MakeModuleTree());
    NameCollector visitor;
    EXPECT_TRUE(tree->Accept(visitor));
    // Math's "leave" has to come before "visit Plain", which shows that a nested suite is closed
    // before its next sibling is visited.
    EXPECT_EQ(visitor.calls,
              (std::vector<std::string>{"enter Module", "enter Math", "visit Add", "visit Sub",
                                        "leave Math", "visit Plain", "leave Module"}));
}

} // namespace
