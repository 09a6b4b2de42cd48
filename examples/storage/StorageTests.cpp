// A client test module with a fixture, whose later case meets an error after which nothing
// else should run: it throws TestError, and the run ends there.
#include <Teluv/UnitTesting.h>

#include <string>

namespace
{

std::string gStore;

// Each case that uses it gets a new buffer, made before its body and dropped after it.
class Buffer
{
protected:
    Buffer() : text("header;") {}

    std::string text;
};

} // namespace

TELUV_SUITE(Storage)
{
    TELUV_CASE(Create)
    {
        gStore = "hello";
        TELUV_EXPECT(gStore.size() == 5u);
    }

    TELUV_FIXTURE_CASE(Buffer, Append)
    {
        text += "record;";
        TELUV_CHECK_EQ(text, "header;record;");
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
