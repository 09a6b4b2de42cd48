/*
 * Walks small suite trees with a visitor that logs its calls, and compares the log with the
 * expected order of enter, visit and leave. The visitor looks up its answers by node name, so a
 * test steers the walk by setting an entry before it calls Accept. Further tests check how names
 * given as bytes or as UTF-16 come back from Name(), and in what order a suite destroys its
 * children. The destruction test works through two namespace-level containers that logging nodes
 * fill when they are built and released.
 */
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestSuite.h>
#include <Teluv/TestVisitor.h>
#include <TeluvFoundation/StdConstString.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace Teluv
{
namespace
{

// Converts unit by unit without encoding to UTF-8, so only ASCII names come out readable. That is
// enough for the names the walks use.
std::string Narrow(const UTF16String& text)
{
    return std::string(text.begin(), text.end());
}

class NamedCase : public TestCaseBase
{
public:
    explicit NamedCase(const char* name) : TestCaseBase(StdConstString(name)) {}
    void Run(TestContext&) override {}
};

// Records every call and answers with what the test asked for, by node name.
class RecordingVisitor : public TestVisitor
{
public:
    bool VisitEnterSelf(TestSuite& suite) override
    {
        return Record("enter " + Narrow(suite.Name()), enterResults, suite.Name());
    }
    bool VisitSelf(TestCaseBase& testCase) override
    {
        return Record("visit " + Narrow(testCase.Name()), visitResults, testCase.Name());
    }
    bool VisitLeaveSelf(TestSuite& suite) override
    {
        return Record("leave " + Narrow(suite.Name()), leaveResults, suite.Name());
    }

    // A name missing from these maps means true, so a test sets only the refusals it needs. Nodes
    // that share a name also share the entry.
    std::map<std::string, bool> enterResults;
    std::map<std::string, bool> visitResults;
    std::map<std::string, bool> leaveResults;
    std::vector<std::string> calls;

private:
    // The call is logged before its answer is looked up, so a refused call still shows in the log.
    // The lookup uses find because operator[] would insert a false for an unknown name.
    bool Record(std::string call, const std::map<std::string, bool>& results,
                const UTF16String& name)
    {
        calls.push_back(std::move(call));
        const auto found = results.find(Narrow(name));
        return found == results.end() ? true : found->second;
    }
};

using Calls = std::vector<std::string>;

TEST(TestSuiteAccept, EmptySuiteEntersThenLeavesAndReturnsTheLeaveResult)
{
    TestSuite suite("S");
    RecordingVisitor visitor;
    // Enter still answers true here, so a false from Accept can come only from the leave call.
    visitor.leaveResults["S"] = false;

    EXPECT_FALSE(suite.Accept(visitor));
    EXPECT_EQ(visitor.calls, (Calls{"enter S", "leave S"}));
}

TEST(TestSuiteAccept, RefusedEnterSkipsChildrenButStillLeaves)
{
    TestSuite suite("S");
    // The suite takes ownership and deletes its children, as the destruction test below shows, so
    // the tests hand over plain pointers and never delete them.
    suite.AddTest(new NamedCase("a"));
    RecordingVisitor visitor;
    visitor.enterResults["S"] = false;

    // The refused enter is not passed up: Accept returns the answer of leave, which is true
    // because "S" has no entry in leaveResults.
    EXPECT_TRUE(suite.Accept(visitor));
    EXPECT_EQ(visitor.calls, (Calls{"enter S", "leave S"}));
}

TEST(TestSuiteAccept, FalseFromAChildStopsOnlyItsLaterSiblings)
{
    TestSuite outer("Outer");
    auto* inner = new TestSuite("Inner");
    inner->AddTest(new NamedCase("a"));
    inner->AddTest(new NamedCase("b"));
    inner->AddTest(new NamedCase("c"));
    outer.AddTest(inner);
    outer.AddTest(new NamedCase("after"));
    RecordingVisitor visitor;
    // The false from b ends Inner's loop, so c never reaches the log, yet Inner is still left.
    visitor.visitResults["b"] = false;

    // Inner's leave answers true, so the walk goes on in Outer.
    EXPECT_TRUE(outer.Accept(visitor));
    EXPECT_EQ(visitor.calls, (Calls{"enter Outer", "enter Inner", "visit a", "visit b",
                                    "leave Inner", "visit after", "leave Outer"}));
}

TEST(TestSuiteAccept, FalseFromALeaveStopsTheParentsLaterChildren)
{
    TestSuite outer("Outer");
    outer.AddTest(new TestSuite("Inner"));
    outer.AddTest(new NamedCase("after"));
    RecordingVisitor visitor;
    // This false becomes the result of Inner's Accept, which Outer treats like a false from a
    // case: "after" is skipped. Outer's own leave answers true, and so does the whole walk.
    visitor.leaveResults["Inner"] = false;

    EXPECT_TRUE(outer.Accept(visitor));
    EXPECT_EQ(visitor.calls, (Calls{"enter Outer", "enter Inner", "leave Inner", "leave Outer"}));
}

TEST(TestSuiteAccept, ChildrenWithTheSameNameAreAllVisitedInOrderAdded)
{
    TestSuite suite("S");
    suite.AddTest(new NamedCase("twin"));
    suite.AddTest(new TestSuite("twin"));
    suite.AddTest(new NamedCase("twin"));
    RecordingVisitor visitor;

    suite.Accept(visitor);
    EXPECT_EQ(visitor.calls, (Calls{"enter S", "visit twin", "enter twin", "leave twin",
                                    "visit twin", "leave S"}));
}

// A type of its own, so that EXPECT_THROW cannot be satisfied by some other exception.
struct ThrownFromVisitor
{
};

TEST(TestSuiteAccept, AnExceptionFromAVisitorLeavesAtOnceWithoutAnyLeave)
{
    class ThrowingVisitor : public RecordingVisitor
    {
    public:
        bool VisitSelf(TestCaseBase& testCase) override
        {
            // Logs first and throws second, which is why "visit a" is in the expected calls.
            RecordingVisitor::VisitSelf(testCase);
            throw ThrownFromVisitor{};
        }
    };
    TestSuite outer("Outer");
    auto* inner = new TestSuite("Inner");
    inner->AddTest(new NamedCase("a"));
    inner->AddTest(new NamedCase("b"));
    outer.AddTest(inner);
    ThrowingVisitor visitor;

    EXPECT_THROW(outer.Accept(visitor), ThrownFromVisitor);
    EXPECT_EQ(visitor.calls, (Calls{"enter Outer", "enter Inner", "visit a"}));
}

TEST(TestCaseBaseAccept, ReturnsWhatVisitSelfReturns)
{
    NamedCase testCase("a");
    RecordingVisitor visitor;
    EXPECT_TRUE(testCase.Accept(visitor));
    visitor.visitResults["a"] = false;
    EXPECT_FALSE(testCase.Accept(visitor));
    EXPECT_EQ(visitor.calls, (Calls{"visit a", "visit a"}));
}

TEST(TestNames, NarrowNamesEndAtTheirFirstZeroByte)
{
    // The explicit length puts all five bytes into the std::string, so the cut to "ab" happens
    // when the name is made and not in this argument.
    EXPECT_EQ(TestSuite(std::string("ab\0cd", 5)).Name(), u"ab");
    EXPECT_EQ(TestSuite(std::string()).Name(), u"");
    EXPECT_EQ(NamedCase("").Name(), u"");
    EXPECT_EQ(NamedCase("Add").Name(), u"Add");
}

// Byte 0xC3 must become U+00C3. Where char is signed, a plain widening would give 0xFFC3 instead,
// and this test would fail.
TEST(TestNames, EveryByteBecomesOneCodeUnitOfTheSameValue)
{
    // "é" in UTF-8 is two bytes; a narrow name is not decoded.
    EXPECT_EQ(TestSuite("\xC3\xA9").Name(), (UTF16String{u'\u00C3', u'\u00A9'}));
}

TEST(TestNames, AUTF16NameIsCopiedUnchanged)
{
    class UTF16Case : public TestCaseBase
    {
    public:
        // The length of 5 counts the zero and the x after it. Unlike in a narrow name, the zero
        // does not end the text.
        UTF16Case() : TestCaseBase(UTF16String(u"\u00C9t\u00E9\0x", 5)) {}
        void Run(TestContext&) override {}
    };
    EXPECT_EQ(UTF16Case().Name(), UTF16String(u"\u00C9t\u00E9\0x", 5));
}

// A node's memory is released only after its whole destructor has run, for a suite
// after its children's destruction too; the deallocation functions below log the label
// of each node at that moment.
std::map<const void*, std::string> gLabels;
std::vector<std::string> gReleased;

// A node must have put its label in gLabels before it is released: at() throws for an unknown
// block, and an exception leaving operator delete ends the program. Erasing the entry lets a later
// node at the same address have its own label.
void LogRelease(void* block)
{
    gReleased.push_back(gLabels.at(block));
    gLabels.erase(block);
}

class LoggedCase : public NamedCase
{
public:
    // The label is stored now because the object no longer exists when operator delete runs, so
    // its name could not be read then.
    explicit LoggedCase(const char* name) : NamedCase(name) { gLabels[this] = name; }
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* block)
    {
        LogRelease(block);
        ::operator delete(block);
    }
};

class LoggedSuite : public TestSuite
{
public:
    explicit LoggedSuite(const char* name) : TestSuite(name) { gLabels[this] = name; }
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* block)
    {
        LogRelease(block);
        ::operator delete(block);
    }
};

TEST(TestSuiteDestruction, ChildrenAreDestroyedInOrderAddedEachSubtreeBeforeTheNextSibling)
{
    // The log outlives a single run of the test, so entries from a repeated run would otherwise
    // stay in it.
    gReleased.clear();
    auto* root = new LoggedSuite("root");
    auto* b = new LoggedSuite("B");
    b->AddTest(new LoggedCase("B1"));
    b->AddTest(new LoggedCase("B2"));
    root->AddTest(new LoggedCase("A"));
    root->AddTest(b);
    root->AddTest(new LoggedCase("C"));

    // Deleting through the base type checks that the virtual destructor leads to LoggedSuite's own
    // operator delete, without which "root" would be missing from the log.
    delete static_cast<Teluv::Test*>(root);

    EXPECT_EQ(gReleased, (std::vector<std::string>{"A", "B1", "B2", "B", "C", "root"}));
}

} // namespace
} // namespace Teluv
