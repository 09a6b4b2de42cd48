// A client module written in C++17 that uses every kind of check and every structure of
// cases, so that the headers are compiled as C++17; its run shows they also work there.
#include <Teluv/UnitTesting.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if __cplusplus != 201703L
#error "this module is meant to be compiled as C++17"
#endif

namespace
{

struct Point
{
    int x;
    int y;
    // Written out member by member because C++17 has no defaulted comparison operators.
    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

// Single digits only; std::to_string's digit table would keep the module loaded.
std::string TeluvToString(const Point& point)
{
    // The braces list the string's characters, so Point{1, 2} gives "(1, 2)". A coordinate outside
    // 0 to 9 would give some other character than a digit.
    return {'(', static_cast<char>('0' + point.x), ',', ' ', static_cast<char>('0' + point.y), ')'};
}

int Parse(const std::string& text)
{
    if (text.empty())
    {
        throw std::invalid_argument("empty text");
    }
    return static_cast<int>(text.size());
}

struct Counter
{
    Counter() { ++made; }
    // Counts every Counter constructed since the module was loaded; nothing resets it, so the
    // number traced below depends on how often the fixture was made before.
    static inline int made = 0;
    int value = 1;
};

} // namespace

TELUV_SUITE(Cxx17)
{
    TELUV_CASE(EveryCheckPasses)
    {
        using namespace Teluv::Matchers;
        const std::vector<int> values{1, 2, 3};
        const std::map<std::string, int> counts{{"a", 1}};
        TELUV_INFO("values " << values);
        TELUV_CAPTURE(values.size());
        TELUV_SCOPED_TRACE("all of them");
        TELUV_CHECK(values.size() == 3u);
        TELUV_CHECK_EQ(counts.at("a"), 1);
        TELUV_CHECK_NE(std::optional<int>(2), std::nullopt);
        // Compared by value: the built-in < would turn -1 into the largest unsigned value and be
        // false.
        TELUV_EXPECT_LT(-1, 0u);
        TELUV_CHECK_NEAR(0.1 + 0.2, 0.3, 1e-12);
        TELUV_EXPECT_APPROX(1.0f, 1.0f);
        TELUV_CHECK_THAT(values, AllOf(ElementsAre(1, 2, 3), SizeIs(3), Contains(2)));
        // One matching alternative is enough: "abc" starts with "a", though it has no "x".
        TELUV_CHECK_THAT(std::string("abc"), AnyOf(StartsWith("a"), Matches("x+")));
        TELUV_CHECK_THAT(values, UnorderedElementsAre(3, 1, 2));
        TELUV_CHECK_THROWS(Parse(""));
        // std::invalid_argument derives from std::logic_error, so naming the base passes.
        TELUV_CHECK_THROWS_AS(Parse(""), std::logic_error);
        TELUV_CHECK_THROWS_WITH(Parse(""), EndsWith("text"));
        TELUV_EXPECT_THROWS_WITH_AS(Parse(""), "empty text", std::invalid_argument);
        TELUV_CHECK_NOTHROW(Parse("x"));
    }
    TELUV_CASE(FailuresReadAsInCxx20) // at:cxx17-case
    {
        TELUV_INFO("in C++17");
        // Fails on x already, 1 against 2, but an expectation lets the body go on to the throw, so
        // the case has two failures.
        TELUV_EXPECT(Point{1, 2} == Point{2, 1}); // at:cxx17-expect
        throw std::out_of_range("late");
    }

    TELUV_CASE("Sections run one leaf each", context)
    {
        // Set anew for each leaf, as the body runs once per leaf: "double" traces 2, and "tripled"
        // gets 3, not 6.
        int steps = 1;
        TELUV_SECTION("double")
        {
            steps *= 2;
            context.TraceOut() << u"double " << steps << u"\n";
        }
        TELUV_WHEN("tripled")
        {
            steps *= 3;
            // Fails with 3 against 4.
            TELUV_CHECK_EQ(steps, 4); // at:cxx17-leaf
        }
    }
    TELUV_FIXTURE_CASE(Counter, FreshFixture, context)
    {
        context.TraceOut() << u"fixture " << Counter::made << u"\n";
        TELUV_CHECK_EQ(value, 1);
    }
    TELUV_CASES(Length, row, TELUV_ROW("empty", std::string()), std::string("ab"))
    {
        // The empty row passes with 0 < 2; "ab" fails, as 2 < 2 is false.
        TELUV_CHECK_LT(row.size(), 2u); // at:cxx17-row
    }
    TELUV_TYPED_CASE(StartsEmpty, T, std::string, std::vector<int>)
    {
        TELUV_CHECK(T().empty());
    }
}
