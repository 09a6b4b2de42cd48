// A test file with the client header alone: the macros, the checks and the case structures
// all compile with it, and neither the host's side nor the standard library's strings,
// containers or streams come with it (a class declared here is complete only where its
// header was included). The standard types a test holds are printed once the file includes
// their headers, after the client header as much as before it.
#include <Teluv/Client.h>

#include <type_traits>

namespace Teluv
{
class CaseSelector;
class RunObserver;
class TestContext;
class TestDriver;
class TestFailure;
class TestSuite;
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
static_assert(!IsComplete<Teluv::TestFailure>::value, "the test tree's classes have headers");
static_assert(!IsComplete<Teluv::TestSuite>::value, "the test tree's classes have headers");
static_assert(!IsComplete<std::string>::value, "<string> is the test file's to include");
static_assert(!IsComplete<std::ostream>::value, "<ostream> is the test file's to include");

} // namespace

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace
{

struct Counter
{
    int value = 0;
};

} // namespace

TELUV_SUITE(ClientOnly)
{
    TELUV_CASE(Checks)
    {
        const std::vector<int> values{1, 2, 3};
        const std::string text = "text";
        TELUV_CHECK_EQ(values.size(), 3u);
        TELUV_CHECK_EQ(values, (std::vector<int>{1, 2, 3}));
        TELUV_CHECK_EQ(text, std::string_view("text"));
        TELUV_CHECK_EQ(std::optional<int>(2), 2);
        TELUV_CHECK_NE(std::make_pair(1, text), std::make_pair(2, text));
        TELUV_CHECK(std::tuple<int, char>(1, 'a') == std::make_tuple(1, 'a'));
        const std::variant<int, std::string> alternative = 3;
        TELUV_CHECK_EQ(alternative, alternative);
        TELUV_CHECK_THROWS_AS(throw std::string("thrown"), std::string);
        TELUV_INFO("values: " << values.size() << text);
        TELUV_CAPTURE(text, values);
    }

    TELUV_CASE(Sections)
    {
        TELUV_SECTION("one") {}
        TELUV_SECTION(std::string("two")) {}
    }

    TELUV_FIXTURE_CASE(Counter, Counts)
    {
        ++value;
        TELUV_CHECK_EQ(value, 1);
    }

    TELUV_CASE_DISABLED(NotRun) {}

    TELUV_CASE(Skipped) { TELUV_SKIP(std::string("not here")); }

    TELUV_CASE(Ends) { throw Teluv::TestError(std::string("over")); }
}
