#pragma once

// Floating-point comparisons that allow for rounding.
//
// TELUV_CHECK_NEAR(a, b, tolerance): |a - b| <= tolerance.
// TELUV_CHECK_APPROX(a, b): equal but for rounding. Equal values (infinities of one sign,
// zeros of either) pass; NaN never does; otherwise a and b pass when at most four units in
// the last place apart (which covers the values next to zero, where no relative tolerance
// helps) or when they differ by at most 100 times the type's epsilon of the larger
// magnitude. They are compared in the common type of the two (double for integers), so two
// floats get float's tolerance. To compare with zero at a scale of your own, use NEAR.
// TELUV_CHECK_ULP(a, b) and TELUV_CHECK_ULP(a, b, n): at most n (4 when not given)
// representable values apart, counted in the common type of a and b; NaN never passes,
// and the zeros of both signs are one value. This is GoogleTest's DOUBLE_EQ and FLOAT_EQ
// (so the largest finite value is one unit from infinity). long double counts its units as
// double does.
//
// The messages show both values in the shortest form that reads back exactly, and their
// difference.
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Verify.h>

#include <cstdint>
#include <type_traits>

namespace Teluv
{
namespace CheckSupport
{

// Whether a and b are near, approximately equal or within `units` of each other, as said
// above; when not, the pending failure says so. In the library, where <cmath> costs a test
// file nothing.
TELUV_API bool IsNear(const char* expression, float a, float b, float tolerance);
TELUV_API bool IsNear(const char* expression, double a, double b, double tolerance);
TELUV_API bool IsNear(const char* expression, long double a, long double b,
                      long double tolerance);
TELUV_API bool IsApprox(const char* expression, float a, float b);
TELUV_API bool IsApprox(const char* expression, double a, double b);
TELUV_API bool IsApprox(const char* expression, long double a, long double b);
// "<left> is within <units> ULPs of <right>".
TELUV_API bool IsWithinUlps(const char* left, const char* right, float a, float b,
                            std::uint64_t units);
TELUV_API bool IsWithinUlps(const char* left, const char* right, double a, double b,
                            std::uint64_t units);
TELUV_API bool IsWithinUlps(const char* left, const char* right, long double a, long double b,
                            std::uint64_t units);

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

template <class A, class B>
using FloatingOf = std::conditional_t<std::is_floating_point_v<std::common_type_t<A, B>>,
                                      std::common_type_t<A, B>, double>;

template <class A, class B, class T>
bool IsNear(const char* expression, A a, B b, T tolerance)
{
    using F = FloatingOf<std::common_type_t<A, B>, T>;
    return CheckSupport::IsNear(expression, static_cast<F>(a), static_cast<F>(b),
                                static_cast<F>(tolerance));
}

template <class A, class B>
bool IsApprox(const char* expression, A a, B b)
{
    using F = FloatingOf<A, B>;
    return CheckSupport::IsApprox(expression, static_cast<F>(a), static_cast<F>(b));
}

template <class A, class B, class N = int>
bool IsWithinUlps(const char* left, const char* right, A a, B b, N units = 4)
{
    static_assert(std::is_integral_v<N>, "TELUV_CHECK_ULP: the number of units is an integer");
    using F = FloatingOf<A, B>;
    return CheckSupport::IsWithinUlps(left, right, static_cast<F>(a), static_cast<F>(b),
                                      units < 0 ? 0 : static_cast<std::uint64_t>(units));
}

} // namespace Detail
} // namespace Teluv

#define TELUV_DETAIL_NEAR(mode, a, b, tolerance)                                                   \
    TELUV_DETAIL_VERIFY(mode, #a " is near " #b " within " #tolerance,                             \
                        ::Teluv::Detail::IsNear(#a " is near " #b " within " #tolerance, (a), (b), \
                                                (tolerance)))
#define TELUV_DETAIL_APPROX(mode, a, b)                                                            \
    TELUV_DETAIL_VERIFY(mode, #a " is approximately " #b,                                          \
                        ::Teluv::Detail::IsApprox(#a " is approximately " #b, (a), (b)))
// "a is within 4 ULPs of b": the units come from the call, b is the first argument after a.
#define TELUV_DETAIL_ULP_FIRST(b, ...) #b
#define TELUV_DETAIL_ULP(mode, a, ...)                                                             \
    TELUV_DETAIL_VERIFY(mode, #a " is within ULPs of " TELUV_DETAIL_ULP_FIRST(__VA_ARGS__, ~),     \
                        ::Teluv::Detail::IsWithinUlps(                                             \
                            #a, TELUV_DETAIL_ULP_FIRST(__VA_ARGS__, ~), a, __VA_ARGS__))

#define TELUV_CHECK_NEAR(a, b, tolerance) TELUV_DETAIL_NEAR(TELUV_DETAIL_FATAL, a, b, tolerance)
#define TELUV_EXPECT_NEAR(a, b, tolerance)                                                         \
    TELUV_DETAIL_NEAR(TELUV_DETAIL_EXPECTATION, a, b, tolerance)
#define TELUV_CHECK_APPROX(a, b) TELUV_DETAIL_APPROX(TELUV_DETAIL_FATAL, a, b)
#define TELUV_EXPECT_APPROX(a, b) TELUV_DETAIL_APPROX(TELUV_DETAIL_EXPECTATION, a, b)
// TELUV_CHECK_ULP(a, b) or TELUV_CHECK_ULP(a, b, units).
#define TELUV_CHECK_ULP(a, ...) TELUV_DETAIL_ULP(TELUV_DETAIL_FATAL, a, __VA_ARGS__)
#define TELUV_EXPECT_ULP(a, ...) TELUV_DETAIL_ULP(TELUV_DETAIL_EXPECTATION, a, __VA_ARGS__)
