// One case of every outcome the reports tell apart, in a suite of its own each but for the
// error, which ends the run and so comes last.
#include "../../../modules/ModuleCase.h"

#include <Teluv/Registration.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>

namespace
{

using TeluvTestModules::Case;

void Pass() {}

void Fail()
{
    Teluv::ThrowTestFailure("expected 2, got 3", "math/AddTest.cpp", 42, "Add");
}

void Skip()
{
    TELUV_SKIP("no network here");
}

void Crash()
{
    std::raise(SIGSEGV);
}

std::string Note(const char* name)
{
    const char* directory = std::getenv("TELUV_FORMATS_DIR");
    return std::string(directory != nullptr ? directory : ".") + "/" + name;
}

// Says it has started (hang.mark), then waits until the test lets it go (hang.release),
// so that a run stopped in this process can finish it.
void Hang()
{
    std::ofstream(Note("hang.tmp")) << "hanging\n";
    std::rename(Note("hang.tmp").c_str(), Note("hang.mark").c_str());
    const std::string release = Note("hang.release");
    while (::access(release.c_str(), F_OK) != 0)
    {
        timespec pause{0, 5000000};
        ::nanosleep(&pause, nullptr);
    }
}

// Fails on its first attempt, passes on the next.
void Flaky()
{
    const std::string mark = Note("flaky.mark");
    if (std::ifstream(mark))
    {
        return;
    }
    std::ofstream(mark) << "tried\n";
    Teluv::ThrowTestFailure("first attempt", "net/RetryTest.cpp", 7, "Flaky");
}

// Markup, an escape sequence and other control bytes, in its output and its message.
void Noisy()
{
    std::printf("out \x1B[31mred\x1B[0m <script>alert(1)</script> & \x01 end\n");
    std::fflush(stdout);
    std::fprintf(stderr, "err \"quoted\" |pipe| [bracket] 100%%\n");
    Teluv::ThrowTestFailure("<script>alert('x')</script> \x1B[1mbold\x07 & \"q\" #1 \\",
                            "ui/Page.cpp", 9, "Noisy");
}

void Error()
{
    throw Teluv::TestError("the database is gone");
}

Teluv::TestSuite* Suite(const char* name, const char* caseName, void (*body)())
{
    auto* suite = new Teluv::TestSuite(name);
    suite->AddTest(new Case(caseName, body));
    return suite;
}

Teluv::Test* MakeOutcomes()
{
    auto* root = new Teluv::TestSuite("Outcomes");
    auto* math = new Teluv::TestSuite("Math");
    math->AddTest(new Case("Passes", Pass));
    math->AddTest(new Case("Fails", Fail));
    math->AddTest(new Case("AlsoPasses", Pass));
    root->AddTest(math);
    root->AddTest(Suite("Net", "Skips", Skip));
    root->AddTest(Suite("Faults", "Crashes", Crash));
    root->AddTest(Suite("Slow", "Hangs", Hang));
    root->AddTest(Suite("Retry", "Flaky", Flaky));
    root->AddTest(Suite("Ui", "Noisy", Noisy));
    root->AddTest(Suite("Zz", "Errors", Error));
    return root;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"outcomes", MakeOutcomes);
    return true;
}();

} // namespace
