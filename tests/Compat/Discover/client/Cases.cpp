// A case that needs its data file in the working directory, and a disabled one that would
// fail if it ran.
#include <Teluv/UnitTesting.h>

#include <fstream>
#include <string>

TELUV_SUITE(Data)
{
    TELUV_CASE(ReadsInput)
    {
        std::ifstream input("input.txt");
        std::string word;
        input >> word;
        TELUV_CHECK_EQ(word, "teluv");
    }
    TELUV_CASE_DISABLED(Unfinished)
    {
        TELUV_FAIL("a disabled case ran");
    }
}
