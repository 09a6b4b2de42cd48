// `a && b` inside a check, which Catch2 and doctest refuse to compile: so must their
// compatibility headers. Built with -fsyntax-only, once per tool and header.
#if defined(SAMPLE_TELUV) && defined(TOOL_CATCH2)
#include <Teluv/compat/catch2.h>
#elif defined(SAMPLE_TELUV)
#include <Teluv/compat/doctest.h>
#elif defined(TOOL_CATCH2)
#include <catch2/catch.hpp>
#else
#include <doctest/doctest.h>
#endif

TEST_CASE("logical operators inside a check")
{
    const bool a = true;
    const bool b = false;
    CHECK(a && b);
}
