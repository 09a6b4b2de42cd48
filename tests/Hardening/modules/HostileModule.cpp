/*
 * Builds the tree "Hostile" from a table that pairs a suite name with a misbehaving body. Bodies
 * throw values of many types, flood the trace stream, replace it, or run the driver again from
 * inside a run. The exported setters store pointers that the Redirect and Recursive bodies
 * dereference, so a host must call them before it runs those two cases.
 */
#include "HostileModule.h"

#include <Teluv/UnitTesting.h>
#include <kestova/utility/StringConversion.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace
{

// Wraps a plain function as a test case, so a row of the table needs no class of its own. The
// table's lambdas capture nothing and therefore convert to Body.
class Case : public Teluv::TestCaseBase
{
public:
    using Body = void (*)(Teluv::TestContext&);

    Case(const char* name, Body body) : TestCaseBase(Teluv::StdConstString(name)), mBody(body) {}
    void Run(Teluv::TestContext& context) override { mBody(context); }

private:
    Body mBody;
};

// What() texts that a careless exception class returns.
class EmptyTextError : public Teluv::Exception
{
public:
    const char* what() const noexcept override { return ""; }
};

class NullTextError : public Teluv::Exception
{
public:
    // A null pointer rather than an empty text: code that measures it without looking first would
    // read through null.
    const char* what() const noexcept override { return nullptr; }
};

Teluv::UTF16OutputStream* gRedirectTarget = nullptr;
const Teluv::UTF16String* gNestedRunPath = nullptr;
// Above zero only while NestedRun is inside its own call of Run.
int gNestedRunDepth = 0;

Teluv::UTF16String Units(const char* text)
{
    return kestova::utility::AsciiToUTF16(text, std::char_traits<char>::length(text));
}

// Throws `outer` while a TestFailure is being handled, so that it carries that failure.
template <class Outer>
[[noreturn]] void ThrowNested(Outer outer)
{
    try
    {
        throw Teluv::TestFailure(u"inner failure");
    }
    catch (...)
    {
        // Has to run inside the handler, because throw_with_nested takes the exception being
        // handled as the nested one. What it throws derives from Outer too, so handlers for Outer
        // still match.
        std::throw_with_nested(std::move(outer));
    }
}

void Pass(Teluv::TestContext&) {}

void Flood(Teluv::TestContext& context)
{
    Teluv::UTF16OutputStream& out = context.TraceOut();
    for (std::size_t index = 0; index < HostileModule::kFloodLines; ++index)
    {
        std::string line = "flood " + std::to_string(index);
        // Pads and never cuts: "flood 7" gains 57 dots, and the longest text, "flood 65535", has
        // only 11 units.
        line.resize(HostileModule::kFloodLineUnits, '.');
        out << line;
        kestova::EndLine(out);
    }
}

void HugeFailure(Teluv::TestContext&)
{
    // Distinct markers at both ends let a reader of the report tell whether either end was lost.
    Teluv::UTF16String message = Units(HostileModule::kHugeBegin);
    message.append(HostileModule::kHugeUnits, u'x');
    message += Units(HostileModule::kHugeEnd);
    throw Teluv::TestFailure(message);
}

void Redirect(Teluv::TestContext& context)
{
    context.SetTraceOut(*gRedirectTarget);
}

// Reenters the driver once; the nested run's own walk comes back here and returns.
void NestedRun(Teluv::TestContext&)
{
    // If the path selects this case again, the second entry finds a depth of 1 and returns, so the
    // nesting stops at one level.
    if (gNestedRunDepth > 0)
    {
        return;
    }
    ++gNestedRunDepth;
    try
    {
        Teluv::TestDriver::Instance()->Run(*gNestedRunPath);
    }
    catch (...)
    {
        // The depth must also drop when the nested run throws; otherwise a later run would return
        // at the check above without nesting.
        --gNestedRunDepth;
        throw;
    }
    --gNestedRunDepth;
}

struct Behaviour
{
    const char* suite;
    Case::Body body;
};

const Behaviour kBehaviours[] = {
    {"Int", [](Teluv::TestContext&) { throw 42; }},
    {"String", [](Teluv::TestContext&) { throw std::string("a thrown string"); }},
    {"RuntimeError", [](Teluv::TestContext&) { throw std::runtime_error("a runtime error"); }},
    {"NestedStandard", [](Teluv::TestContext&) { ThrowNested(std::runtime_error("outer")); }},
    {"NestedFailure",
     [](Teluv::TestContext&) { ThrowNested(Teluv::TestFailure(u"outer failure")); }},
    {"NestedError", [](Teluv::TestContext&) { ThrowNested(Teluv::TestError("outer error")); }},
    {"NestedException",
     [](Teluv::TestContext&) { ThrowNested(Teluv::Exception("outer exception")); }},
    {"EmptyText", [](Teluv::TestContext&) { throw EmptyTextError(); }},
    {"NullText", [](Teluv::TestContext&) { throw NullTextError(); }},
    {"EmptyFailure", [](Teluv::TestContext&) { throw Teluv::TestFailure(u""); }},
    {"HugeFailure", HugeFailure},
    {"LongFailure", [](Teluv::TestContext&)
     { throw Teluv::TestFailure(Teluv::UTF16String(HostileModule::kLongUnits, u'y')); }},
    {"LongExceptionText", [](Teluv::TestContext&)
     { throw Teluv::Exception(std::string(HostileModule::kLongUnits, 'z')); }},
    {"Flood", Flood},
    {"Redirect", Redirect},
    {"Recursive", NestedRun},
};

} // namespace

Teluv::Test* MakeHostileTree()
{
    auto* hostile = new Teluv::TestSuite("Hostile");
    for (const Behaviour& behaviour : kBehaviours)
    {
        auto* suite = new Teluv::TestSuite(behaviour.suite);
        suite->AddTest(new Case("Case", behaviour.body));
        // Added second, so that it follows the misbehaving case.
        suite->AddTest(new Case("After", Pass));
        hostile->AddTest(suite);
    }
    return hostile;
}

void SetHostileRedirectTarget(Teluv::UTF16OutputStream* stream)
{
    gRedirectTarget = stream;
}

void SetHostileNestedRunPath(const Teluv::UTF16String* path)
{
    gNestedRunPath = path;
}
