// Cases of every outcome for --brief: the Pass and Skip cases must leave no line of their
// own, every other case its whole block. Each suite is one run: Ends stops at its error,
// Crash and Exit end an in-process run (a supervised one goes on).
#include <Teluv/Client.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/mman.h>

TELUV_SUITE(Brief)
{
    TELUV_SUITE(Outcomes)
    {
        TELUV_CASE(PassFirst) {}
        TELUV_CASE(Fails) { TELUV_CHECK_EQ(1 + 1, 3); }
        TELUV_CASE(SkipHere) { TELUV_SKIP("not on this machine"); }
        TELUV_CASE(FailsAgain) { TELUV_EXPECT_EQ(2, 1); }
        TELUV_CASE(PassLast) {}
    }
    TELUV_SUITE(Ends)
    {
        TELUV_CASE(PassFirst) {}
        TELUV_CASE(Errs) { throw Teluv::TestError(); }
        TELUV_CASE(PassNever) {}
    }
    TELUV_SUITE(Crash)
    {
        TELUV_CASE(PassFirst) {}
        // A real fault, on a page that allows no access, which the sanitizers let happen.
        TELUV_CASE(Segfaults)
        {
            void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
        }
        TELUV_CASE(PassAfter) {}
    }
    // What a case prints, left in a buffer: the C stream's, then a C++ stream's own once it
    // is no longer synchronised with stdio (for the rest of the process).
    TELUV_SUITE(Output)
    {
        TELUV_CASE(Printf) { std::printf("printf, not flushed\n"); }
        TELUV_CASE(Unsynchronised)
        {
            std::ios_base::sync_with_stdio(false);
            std::cout << "cout, not flushed\n";
        }
    }
    TELUV_SUITE(Exit)
    {
        TELUV_CASE(PassFirst) {}
        TELUV_CASE(Exits) { std::exit(4); }
        TELUV_CASE(PassAfter) {}
    }
}
