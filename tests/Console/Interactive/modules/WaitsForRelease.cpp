// A case that waits for the test to let it go (a file in CONTROLS_DIR), so that Ctrl-C
// meets it running. It tells the test it started by a file too; the bound keeps a
// forgotten one from living on.
#include <Teluv/UnitTesting.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
static void WaitForRelease()
{
    const std::string directory = std::getenv("CONTROLS_DIR");
    std::fclose(std::fopen((directory + "/started").c_str(), "w"));
    for (int tick = 0; tick < 60000 && ::access((directory + "/release").c_str(), F_OK) != 0; ++tick)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
TELUV_SUITE(Slow)
{
    TELUV_CASE(First) {}
    TELUV_CASE(Waits) { WaitForRelease(); }
    TELUV_CASE(Later) {}
    TELUV_CASE(Last) {}
}
// More than a terminal holds for its reader at once, written just before the wait: what a
// Ctrl-C then would throw away unless the terminal keeps it.
TELUV_SUITE(Loud)
{
    TELUV_CASE(Writes)
    {
        const std::string line(1023, 'x');
        for (int k = 0; k < 8; ++k)
        {
            std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    TELUV_CASE(Waits) { WaitForRelease(); }
}
