// `x = 5` at the top of a check, which Catch2 and doctest refuse to compile as a typo of
// `==`: so must their compatibility headers. Built with -fsyntax-only, once per tool and
// header.
#if defined(SAMPLE_TELUV) && defined(TOOL_CATCH2)
#include <Teluv/compat/catch2.h>
#elif defined(SAMPLE_TELUV)
#include <Teluv/compat/doctest.h>
#elif defined(TOOL_CATCH2)
#include <catch2/catch.hpp>
#else
#include <doctest/doctest.h>
#endif

TEST_CASE("an assignment inside a check")
{
    int x = 0;
    CHECK(x = 5);
}
