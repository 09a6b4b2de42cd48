// Builds a chain of suites as deep as the first argument asks, then lists it, runs it and
// (unless the second argument is "walk") destroys it, through the exported driver, naming
// each step on standard error as it ends. Exits 0 when every step completed with the right
// count; a stack that is too small ends
// the process with a signal (or, under AddressSanitizer, a report and a failing status).
// tools/run-stress searches with it for the deepest tree that works.
#include <Teluv/UnitTesting.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <streambuf>

namespace
{

std::size_t gDepth = 0;

class Leaf : public Teluv::TestCaseBase
{
public:
    Leaf() : TestCaseBase(Teluv::StdConstString("Leaf")) {}
    void Run(Teluv::TestContext&) override {}
};

Teluv::Test* MakeChain()
{
    Teluv::Test* below = new Leaf;
    for (std::size_t level = 0; level < gDepth; ++level)
    {
        auto* suite = new Teluv::TestSuite("d");
        suite->AddTest(below);
        below = suite;
    }
    return below;
}

// Counts the lines it is given and drops the text.
class LineCounter : public std::basic_streambuf<char16_t>
{
public:
    std::size_t Lines() const { return mLines; }

protected:
    int_type overflow(int_type c) override
    {
        mLines += traits_type::eq_int_type(c, u'\n') ? 1 : 0;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char16_t* text, std::streamsize count) override
    {
        for (std::streamsize index = 0; index < count; ++index)
        {
            mLines += text[index] == u'\n' ? 1 : 0;
        }
        return count;
    }

private:
    std::size_t mLines = 0;
};

class Counter : public Teluv::RunObserver
{
public:
    void RunFinished(std::size_t run, std::size_t, bool) override { testsRun = run; }
    std::size_t testsRun = 0;
};

void Step(const char* name)
{
    std::fprintf(stderr, "%s\n", name);
}

} // namespace

int main(int argc, char** argv)
{
    const bool walkOnly = argc == 3 && std::strcmp(argv[2], "walk") == 0;
    if (argc != 2 && !walkOnly)
    {
        std::fprintf(stderr, "usage: %s DEPTH [walk]\n", argv[0]);
        return 2;
    }
    gDepth = std::strtoull(argv[1], nullptr, 10);
    Teluv::TestRegistry::RegisterTest(u"chain", MakeChain);
    Teluv::TestRegistry::InstallRegisteredTests();
    Step("built");

    LineCounter lines;
    Teluv::UTF16OutputStream out(&lines);
    Teluv::TestDriver* driver = Teluv::TestDriver::Instance();
    driver->Context().SetTraceOut(out);
    driver->List(u"");
    Step("listed");

    Counter counter;
    Teluv::TestDriver::SetRunObserver(&counter);
    driver->Run(u"");
    Step("ran");
    Teluv::TestDriver::SetRunObserver(nullptr);
    // Listing: heading 2, the case, a line break; run: heading 2, the case's 3, then 4.
    const int status = counter.testsRun == 1 && lines.Lines() == 4 + 9 ? 0 : 1;
    if (walkOnly)
    {
        // The tree is left to the end of the process, which frees it without a walk.
        std::_Exit(status);
    }

    Teluv::TestDriver::Terminate();
    Step("destroyed");
    Teluv::TestRegistry::UnregisterTest(u"chain", MakeChain);
    return status;
}
