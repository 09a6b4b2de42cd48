// Checks written in a helper library of their own, which the module links: compiled once
// with TELUV_CHECKS_HELPER_LIBRARY for the library and once without for the module, so that
// every "at:<name>" marker is in this one file.
#include <Teluv/UnitTesting.h>

[[gnu::visibility("default")]] void ExpectEven(int value)
#if defined(TELUV_CHECKS_HELPER_LIBRARY)
{
    TELUV_INFO("checking " << value);
    TELUV_EXPECT(value % 2 == 0); // at:even
}
#else
    ;

TELUV_SUITE(HelperLibrary)
{
    // The helper's expectations are recorded in this case's run, with this case's context.
    TELUV_CASE(ExpectationsReportIntoTheCallingCase)
    {
        TELUV_INFO("from the case");
        ExpectEven(3);
        ExpectEven(4);
        ExpectEven(5);
    }
}
#endif
