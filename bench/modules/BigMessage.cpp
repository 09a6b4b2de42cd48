// A client module for bench/junit.py: one case that fails with a message of
// TELUV_BENCH_MESSAGE_BYTES code units (mostly plain text, a markup character in every
// line of 64, so that escaping has work to do), between two cases that pass.
#include <Teluv/UnitTesting.h>

#ifndef TELUV_BENCH_MESSAGE_BYTES
#define TELUV_BENCH_MESSAGE_BYTES (100 * 1000 * 1000)
#endif

namespace
{

void Pass() {}

void FailHuge()
{
    static const char16_t kLine[] = u"expected value <42> & actual value 41 differ in field x\n";
    Teluv::UTF16String message;
    message.reserve(TELUV_BENCH_MESSAGE_BYTES);
    while (message.size() + 64 <= TELUV_BENCH_MESSAGE_BYTES)
    {
        message.append(kLine);
        message.append(64 - (sizeof kLine / sizeof kLine[0] - 1), u'.');
    }
    throw Teluv::TestFailure(message);
}

Teluv::Test* MakeBig()
{
    auto* suite = new Teluv::TestSuite("Big");
    suite->AddTest(new Teluv::TestFunction(Teluv::StdConstString("Before"), Pass));
    suite->AddTest(new Teluv::TestFunction(Teluv::StdConstString("Message"), FailHuge));
    suite->AddTest(new Teluv::TestFunction(Teluv::StdConstString("After"), Pass));
    return suite;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"big", MakeBig);
    return true;
}();

} // namespace
