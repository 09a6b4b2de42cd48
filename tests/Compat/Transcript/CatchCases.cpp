// Failures as Catch2 means them: an exception inside a check charged to it, every value of
// a generator run, a failed REQUIRE that ends its section only.
#include <Teluv/compat/catch2.h>

#include <stdexcept>

namespace
{
int Throws()
{
    throw std::runtime_error("no value");
}
} // namespace

TEST_CASE("Catch2 charges an exception to its check")
{
    CHECK(Throws() == 1);
    CHECK(2 == 3);
    REQUIRE(Throws() == 1);
    CHECK(4 == 5);
}

TEST_CASE("Catch2 runs every generated value")
{
    const int value = GENERATE(1, 2, 3);
    CHECK(value == 2);
}

TEST_CASE("Catch2 ends a section at a failed REQUIRE")
{
    SECTION("first")
    {
        REQUIRE(1 == 2);
        CHECK(3 == 4);
    }
    SECTION("second") { CHECK(5 == 6); }
}
