// Death checks, passing and failing; the tests run this module in process and through the
// console's workers. A comment "at:<name>" marks the line a message names.
#include <Teluv/UnitTesting.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace
{

void Complain(const char* text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}

int gTouched = 0;

// On a line of its own: compilers differ on the line of a check written over several.
[[noreturn]] void DiskFull()
{
    Complain("disk full\n");
    std::exit(4);
}

} // namespace

TELUV_SUITE(Death)
{
    TELUV_CASE(Passes)
    {
        using namespace Teluv::Matchers;
        TELUV_CHECK_EXITS(std::exit(3), 3);
        TELUV_CHECK_EXITS(_exit(0), 0);
        TELUV_CHECK_KILLED(std::abort(), SIGABRT);
        TELUV_CHECK_KILLED(std::raise(SIGSEGV), SIGSEGV);
        TELUV_CHECK_DEATH({
            Complain("fatal: no input\n");
            std::exit(2);
        }, Contains("no input"));
        TELUV_CHECK_DEATH(std::abort(), "");
        // The child's work stays in the child.
        TELUV_CHECK_EXITS({
            gTouched = 1;
            _exit(0);
        }, 0);
        TELUV_CHECK_EQ(gTouched, 0);
    }

    TELUV_CASE(Fails)
    {
        using namespace Teluv::Matchers;
        TELUV_EXPECT_EXITS(gTouched = 2, 0) << "returned";           // at:returned
        TELUV_EXPECT_EXITS(throw std::runtime_error("no"), 0);         // at:threw
        TELUV_EXPECT_KILLED(std::exit(1), SIGABRT);                    // at:exited
        TELUV_EXPECT_EXITS(std::raise(SIGTERM), 0);                    // at:killed
        TELUV_EXPECT_DEATH(DiskFull(), Contains("no input"));         // at:errors
        TELUV_EXPECT_DEATH(_exit(0), "");                              // at:lived
    }
}
