// A module for the console's report tests: cases whose names and messages hold whatever
// a markup language finds hard, and a case that makes the run end with an exception.
#include "ModuleCase.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{

// A case with any UTF-16 name.
class NamedCase : public Teluv::TestCaseBase
{
public:
    NamedCase(const Teluv::UTF16String& name, void (*body)()) : TestCaseBase(name), mBody(body) {}
    void Run(Teluv::TestContext&) override { mBody(); }

private:
    void (*mBody)();
};

class MarkupException : public Teluv::Exception
{
public:
    // Bytes, each of which the runner widens to one code unit: \xE9 is U+00E9.
    const char* what() const noexcept override { return "<oops> & \"q\" 'a' \x01\x7F\xE9 end"; }
};

void Pass() {}

void FailWith(const char16_t* message)
{
    throw Teluv::TestFailure(message);
}

Teluv::Test* MakeHostile()
{
    auto* messages = new Teluv::TestSuite("Messages");
    messages->AddTest(new NamedCase(
        u"Markup",
        [] { Teluv::ThrowTestFailure("a < b && c > \"d\" 'e' ]]>", "<file>", 7, "F&G"); }));
    messages->AddTest(
        new NamedCase(u"NonAscii", [] { FailWith(u"caf\u00E9 \u2260 \u65E5\u672C \U0001F600"); }));
    messages->AddTest(new NamedCase(u"Surrogates", [] { FailWith(u"x\xD800y\xDC00z\xD83D"); }));
    messages->AddTest(
        new NamedCase(u"Controls",
                      [] { FailWith(u"bell\a esc\x1B csi\x9B nonchars \xFFFE\xFFFF!"); }));
    messages->AddTest(
        new NamedCase(u"Whitespace", [] { FailWith(u"tab\there\r\nsecond line\n  indented "); }));
    messages->AddTest(new NamedCase(u"Odd<&>\"'\x01", Pass));
    messages->AddTest(new NamedCase(u"Gr\u00F6\u00DFe", Pass));

    auto* exception = new Teluv::TestSuite("Exception");
    exception->AddTest(new NamedCase(u"Throws", [] { throw MarkupException(); }));

    auto* unknown = new Teluv::TestSuite("Unknown");
    unknown->AddTest(new NamedCase(u"Throws", [] { throw 42; }));

    auto* hostile = new Teluv::TestSuite("Hostile");
    hostile->AddTest(messages);
    hostile->AddTest(exception);
    hostile->AddTest(unknown);
    return hostile;
}

// Its second case puts a full disk behind standard output: the runner's next line fails,
// and that failure ends the run with an exception instead of a summary.
Teluv::Test* MakeClosesOutput()
{
    auto* suite = new Teluv::TestSuite("ClosesOutput");
    suite->AddTest(new NamedCase(u"First", Pass));
    suite->AddTest(new NamedCase(u"Swap",
                                 []
                                 {
                                     const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
                                     if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0)
                                     {
                                         Teluv::ThrowTestFailure(
                                             "/dev/full replaces standard output", __FILE__,
                                             __LINE__, "Swap");
                                     }
                                     ::close(full);
                                 }));
    suite->AddTest(new NamedCase(u"Never", Pass));
    return suite;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"hostile", MakeHostile);
    Teluv::TestRegistry::RegisterTest(u"closesoutput", MakeClosesOutput);
    return true;
}();

} // namespace
