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
//
// The messages show both values in the shortest form that reads back exactly, and their
// difference.
#include <Teluv/Checks/Report.h>

#include <type_traits>

namespace Teluv
{
namespace CheckSupport
{

// Report `expression` unless a and b are near or approximately equal, as said above; in
// the library, where <cmath> costs a test file nothing.
TELUV_API void CheckNear(const char* expression, float a, float b, float tolerance,
                         const Location& where);
TELUV_API void CheckNear(const char* expression, double a, double b, double tolerance,
                         const Location& where);
TELUV_API void CheckNear(const char* expression, long double a, long double b,
                         long double tolerance, const Location& where);
TELUV_API void CheckApprox(const char* expression, float a, float b, const Location& where);
TELUV_API void CheckApprox(const char* expression, double a, double b, const Location& where);
TELUV_API void CheckApprox(const char* expression, long double a, long double b,
                           const Location& where);

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

template <class A, class B>
using FloatingOf = std::conditional_t<std::is_floating_point_v<std::common_type_t<A, B>>,
                                      std::common_type_t<A, B>, double>;

template <class A, class B, class T>
void CheckNear(const char* expression, A a, B b, T tolerance, const Location& where)
{
    using F = FloatingOf<std::common_type_t<A, B>, T>;
    CheckSupport::CheckNear(expression, static_cast<F>(a), static_cast<F>(b),
                            static_cast<F>(tolerance), where);
}

template <class A, class B>
void CheckApprox(const char* expression, A a, B b, const Location& where)
{
    using F = FloatingOf<A, B>;
    CheckSupport::CheckApprox(expression, static_cast<F>(a), static_cast<F>(b), where);
}

} // namespace Detail
} // namespace Teluv

#define TELUV_DETAIL_NEAR(fatal, a, b, tolerance)                                                  \
    ::Teluv::Detail::CheckNear(#a " is near " #b " within " #tolerance, (a), (b), (tolerance),     \
                               TELUV_DETAIL_LOCATION(fatal))
#define TELUV_DETAIL_APPROX(fatal, a, b)                                                           \
    ::Teluv::Detail::CheckApprox(#a " is approximately " #b, (a), (b), TELUV_DETAIL_LOCATION(fatal))

#define TELUV_CHECK_NEAR(a, b, tolerance) TELUV_DETAIL_NEAR(true, a, b, tolerance)
#define TELUV_EXPECT_NEAR(a, b, tolerance) TELUV_DETAIL_NEAR(false, a, b, tolerance)
#define TELUV_CHECK_APPROX(a, b) TELUV_DETAIL_APPROX(true, a, b)
#define TELUV_EXPECT_APPROX(a, b) TELUV_DETAIL_APPROX(false, a, b)
