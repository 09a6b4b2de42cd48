// A module that is loaded and unloaded while the test runs; its registrations must go
// with it. Built twice, with hidden and with default visibility. Its helper uses every
// kind of check where the statics of user code could become unique symbols: in a template
// and with constants that checks must not make the module define.
#include <Teluv/UnitTesting.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace Shapes
{

struct Limits
{
    static constexpr int kMaximum = 4;
};

template <class T>
inline void CheckAll(const std::vector<T>& values)
{
    using namespace Teluv::Matchers;
    TELUV_INFO("values " << values);
    TELUV_CAPTURE(values.size());
    TELUV_SCOPED_TRACE("checking");
    TELUV_CHECK(values.size() <= Limits::kMaximum);
    TELUV_CHECK(std::is_same_v<T, int>);
    TELUV_EXPECT(std::optional<T>() == std::nullopt);
    TELUV_CHECK_EQ(values.size(), 2u);
    TELUV_CHECK_APPROX(0.5, 0.5);
    TELUV_CHECK_NEAR(0.5, 0.25, 0.5);
    TELUV_CHECK_THAT(values, AllOf(SizeIs(2), Contains(1), ElementsAre(1, 2)));
    TELUV_CHECK_THAT(std::string("ab"), Matches("a."));
    TELUV_CHECK_THROWS_WITH(values.at(9), Contains("range"));
    TELUV_CHECK_THROWS_AS(values.at(9), std::out_of_range);
}

} // namespace Shapes

TELUV_SUITE(Unloadable)
{
    TELUV_CASE(Runs)
    {
        Shapes::CheckAll(std::vector<int>{1, 2});
    }
}

namespace
{
TELUV_CASE(UnloadableCase) {}
} // namespace
