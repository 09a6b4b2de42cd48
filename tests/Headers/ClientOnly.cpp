// A test file with the client header alone: the macros, the checks, the case structures
// and registration at run time all compile with it, and none of the host's side comes
// with it (a class declared here is complete only where its header was included).
#include <Teluv/Client.h>

#include <string>
#include <type_traits>
#include <vector>

namespace Teluv
{
class CaseSelector;
class RunObserver;
class TestContext;
class TestDriver;
} // namespace Teluv
namespace kestova
{
class UTF16OutputStream;
} // namespace kestova

namespace
{

template <class T, class = void>
struct IsComplete : std::false_type
{
};
template <class T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type
{
};

static_assert(!IsComplete<Teluv::TestDriver>::value, "the driver is the host's");
static_assert(!IsComplete<Teluv::TestContext>::value, "the run's context is the host's");
static_assert(!IsComplete<Teluv::RunObserver>::value, "observers are the host's");
static_assert(!IsComplete<Teluv::CaseSelector>::value, "selection is the host's");
static_assert(!IsComplete<kestova::UTF16OutputStream>::value, "the stream is the host's");

struct Counter
{
    int value = 0;
};

void Plain() {}

Teluv::Test* MakeSuite()
{
    auto* suite = new Teluv::TestSuite("AtRunTime");
    suite->AddTest(new Teluv::TestFunction("Plain", Plain));
    return suite;
}

const bool registered = (Teluv::TestRegistry::RegisterTest(u"ClientOnly.AtRunTime", MakeSuite), true);

} // namespace

TELUV_SUITE(ClientOnly)
{
    TELUV_CASE(Checks)
    {
        const std::vector<int> values{1, 2, 3};
        TELUV_CHECK_EQ(values.size(), 3u);
        TELUV_EXPECT(registered);
        TELUV_CHECK_THROWS_AS(throw std::string("thrown"), std::string);
        TELUV_INFO("values: " << values.size());
    }

    TELUV_CASE(Sections)
    {
        TELUV_SECTION("one") {}
        TELUV_SECTION("two") {}
    }

    TELUV_FIXTURE_CASE(Counter, Counts)
    {
        ++value;
        TELUV_CHECK_EQ(value, 1);
    }

    TELUV_CASE_DISABLED(NotRun) {}
}
