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
#include <Teluv/Checks/Values.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

template <class A, class B>
using FloatingOf = std::conditional_t<std::is_floating_point_v<std::common_type_t<A, B>>,
                                      std::common_type_t<A, B>, double>;

// The position of a value among all values of its type, in order: neighbours differ by
// one, and -0.0 and +0.0 take the same place.
template <class Bits, class F>
Bits OrderedBits(F value)
{
    Bits bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    const Bits sign = Bits(1) << (8 * sizeof(Bits) - 1);
    return (bits & sign) != 0 ? Bits(0) - (bits & ~sign) : bits;
}

template <class F>
bool WithinUnits(F a, F b, unsigned units)
{
    if constexpr (std::is_same_v<F, float>)
    {
        const auto left = OrderedBits<std::int32_t>(a);
        const auto right = OrderedBits<std::int32_t>(b);
        const std::int64_t distance = std::int64_t(left) - std::int64_t(right);
        return (distance < 0 ? -distance : distance) <= units;
    }
    else
    {
        // long double counts its units as double does: the tolerance matters, not the bits.
        const auto left = OrderedBits<std::int64_t>(static_cast<double>(a));
        const auto right = OrderedBits<std::int64_t>(static_cast<double>(b));
        if ((left < 0) != (right < 0))
        {
            // On both sides of zero: the distance is the sum of both to zero, and each can
            // be near the limit of the type, so it is counted without overflow.
            const auto toZero = [](std::int64_t bits) {
                return bits < 0 ? 0 - static_cast<std::uint64_t>(bits)
                                : static_cast<std::uint64_t>(bits);
            };
            const std::uint64_t l = toZero(left);
            const std::uint64_t r = toZero(right);
            return l <= units && r <= units - l;
        }
        const std::uint64_t distance = left < right ? static_cast<std::uint64_t>(right - left)
                                                    : static_cast<std::uint64_t>(left - right);
        return distance <= units;
    }
}

template <class F>
bool Approximately(F a, F b)
{
    if (std::isnan(a) || std::isnan(b))
    {
        return false;
    }
    if (a == b)
    {
        return true;
    }
    if (std::isinf(a) || std::isinf(b))
    {
        return false;
    }
    const F tolerance = 100 * std::numeric_limits<F>::epsilon();
    const F larger = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    return WithinUnits(a, b, 4) || std::fabs(a - b) <= tolerance * larger;
}

template <class F>
void AppendFloatingPair(std::string& out, F a, F b)
{
    out += " (";
    AppendFloating(out, a);
    out += " vs ";
    AppendFloating(out, b);
    out += ", difference ";
    AppendFloating(out, a - b);
}

template <class A, class B, class T>
void CheckNear(const char* expression, A a, B b, T tolerance, const Location& where)
{
    using F = FloatingOf<std::common_type_t<A, B>, T>;
    const F left = static_cast<F>(a);
    const F right = static_cast<F>(b);
    // Written so that NaN, in any of the three, fails.
    if (std::fabs(left - right) <= static_cast<F>(tolerance))
    {
        return;
    }
    std::string description = expression;
    AppendFloatingPair(description, left, right);
    description += ')';
    Report(description, where);
}

template <class A, class B>
void CheckApprox(const char* expression, A a, B b, const Location& where)
{
    using F = FloatingOf<A, B>;
    const F left = static_cast<F>(a);
    const F right = static_cast<F>(b);
    if (Approximately(left, right))
    {
        return;
    }
    std::string description = expression;
    AppendFloatingPair(description, left, right);
    description += ", relative tolerance ";
    AppendFloating(description, 100 * std::numeric_limits<F>::epsilon());
    description += ')';
    Report(description, where);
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
