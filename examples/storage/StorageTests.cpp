// A client test module whose middle case meets an error after which nothing else should
// run: it throws TestError, and the run ends there.
#include <Teluv/UnitTesting.h>

#include <string>

namespace
{

std::string gStore;

} // namespace

TELUV_SUITE(Storage)
{
    TELUV_CASE(Create)
    {
        gStore = "hello";
        TELUV_EXPECT(gStore.size() == 5u);
    }

    TELUV_CASE(Reopen)
    {
        // Without a store to reopen the cases after this one would only fail for the same
        // reason, so the whole run stops.
        throw Teluv::TestError("the store cannot be reopened");
    }

    TELUV_CASE(ReadBack)
    {
        TELUV_CHECK_EQ(gStore, "hello");
    }
}
