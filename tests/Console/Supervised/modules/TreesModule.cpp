// Small trees for comparing a supervised run's transcript with the in-process one: each
// top-level suite shows one way a case can end, or one shape of a tree.
#include "../../../modules/ModuleCase.h"

namespace
{

using TeluvTestModules::Case;

class LibraryException : public Teluv::Exception
{
public:
    const char* what() const noexcept override { return "the storage is gone"; }
};

// Writes to the run's trace stream itself, between its "Running: " line and its log.
class TracingCase : public Teluv::TestCaseBase
{
public:
    TracingCase() : TestCaseBase(Teluv::StdConstString("Traces")) {}
    void Run(Teluv::TestContext& context) override
    {
        context.TraceOut() << u"step one\nstep two\n";
    }
};

void Pass() {}
void Fail()
{
    Teluv::ThrowTestFailure("1 == 2", "Trees", 7, "Fail");
}

Teluv::TestSuite* Suite(const char* name, std::initializer_list<Teluv::Test*> tests)
{
    auto* suite = new Teluv::TestSuite(name);
    for (Teluv::Test* test : tests)
    {
        suite->AddTest(test);
    }
    return suite;
}

// A run that one case ends: what comes after it, deeper or not, is neither run nor counted.
Teluv::Test* Ending(const char* name, void (*body)())
{
    return Suite(name, {new Case("Before", Pass), new Case("Fails", Fail), new Case("Ends", body),
                        new Case("After", Pass), Suite("Later", {new Case("Deep", Fail)})});
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(
        u"pass", [] { return static_cast<Teluv::Test*>(Suite("Pass", {new Case("One", Pass),
                                                                          new Case("Two", Pass)})); });
    Teluv::TestRegistry::RegisterTest(
        u"failure",
        []
        {
            return static_cast<Teluv::Test*>(Suite(
                "Failure", {new Case("First", Pass), new Case("Fails", Fail), new Case("Last", Fail)}));
        });
    Teluv::TestRegistry::RegisterTest(
        u"error", [] { return Ending("Error", [] { throw Teluv::TestError(); }); });
    Teluv::TestRegistry::RegisterTest(
        u"exception", [] { return Ending("LibraryException", [] { throw LibraryException(); }); });
    Teluv::TestRegistry::RegisterTest(u"unknown",
                                      [] { return Ending("Unknown", [] { throw 42; }); });
    Teluv::TestRegistry::RegisterTest(
        u"nesting",
        []
        {
            return static_cast<Teluv::Test*>(Suite(
                "Nesting", {Suite("A", {Suite("B", {new Case("Deep", Fail), new Case("Deeper", Pass)}),
                                        new Case("Side", Pass)}),
                            new Case("Top", Pass), new TracingCase}));
        });
    // "Math.Add" must not take "Math.AddMore" along.
    Teluv::TestRegistry::RegisterTest(
        u"unselected",
        []
        {
            return static_cast<Teluv::Test*>(Suite(
                "Unselected", {Suite("Math", {new Case("Add", Fail), new Case("AddMore", Pass)}),
                               new Case("Other", Pass)}));
        });
    // A qualified name installed twice: its second run shows the first run's log too.
    Teluv::TestRegistry::RegisterTest(
        u"duplicates",
        []
        {
            return static_cast<Teluv::Test*>(
                Suite("Duplicates", {new Case("Twice", Fail), new Case("Between", Pass),
                                     new Case("Twice", Fail), new Case("Both", Pass),
                                     new Case("Both", Pass)}));
        });
    return true;
}();

} // namespace

// Outcomes the authoring layer adds: a skip, an expected failure, a disabled case, which
// never runs and is never handed to a worker.
#include <Teluv/UnitTesting.h>

TELUV_SUITE(Outcomes)
{
    TELUV_CASE(Before) {}
    TELUV_CASE(Skipped)
    {
        TELUV_SKIP("not on this machine");
    }
    TELUV_CASE_DISABLED(Disabled) {}
    TELUV_CASE_SHOULD_FAIL(KnownBug)
    {
        TELUV_CHECK(1 == 2);
    }
    TELUV_CASE(After) {}
}
