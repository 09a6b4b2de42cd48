#include <Teluv/Checks/Floating.h>

#include <type_traits>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace Teluv::CheckSupport
{
namespace
{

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

// How many representable values lie between a and b, counted up to `limit`; never more
// than limit + 1, so that no count overflows. long double counts its units as double
// does: its layout differs between machines, and the tolerance matters, not the bits.
template <class F>
std::uint64_t UnitsApart(F a, F b, std::uint64_t limit)
{
    using Bits = std::conditional_t<std::is_same_v<F, float>, std::int32_t, std::int64_t>;
    using Same = std::conditional_t<std::is_same_v<F, float>, float, double>;
    const auto left = OrderedBits<Bits>(static_cast<Same>(a));
    const auto right = OrderedBits<Bits>(static_cast<Same>(b));
    const auto toZero = [](Bits bits) {
        return bits < 0 ? 0 - static_cast<std::uint64_t>(bits) : static_cast<std::uint64_t>(bits);
    };
    std::uint64_t distance;
    if ((left < 0) != (right < 0))
    {
        // On both sides of zero: the sum of both distances to zero, each of which can be
        // near the limit of the type.
        const std::uint64_t l = toZero(left);
        const std::uint64_t r = toZero(right);
        distance = l > limit || r > limit - l ? limit + 1 : l + r;
    }
    else
    {
        distance = left < right ? static_cast<std::uint64_t>(right) - static_cast<std::uint64_t>(left)
                                : static_cast<std::uint64_t>(left) - static_cast<std::uint64_t>(right);
    }
    return distance > limit ? limit + 1 : distance;
}

template <class F>
bool WithinUnits(F a, F b, std::uint64_t units)
{
    return UnitsApart(a, b, units) <= units;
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
Text FloatingPair(const char* expression, F a, F b)
{
    Text description = expression;
    description += " (";
    AppendFloating(description, a);
    description += " vs ";
    AppendFloating(description, b);
    description += ", difference ";
    AppendFloating(description, a - b);
    return description;
}

template <class F>
bool Near(const char* expression, F a, F b, F tolerance)
{
    // Written so that NaN, in any of the three, fails.
    if (std::fabs(a - b) <= tolerance)
    {
        return true;
    }
    Text& description = StartFailure().description;
    description = FloatingPair(expression, a, b);
    description += ')';
    return false;
}

template <class F>
bool Approx(const char* expression, F a, F b)
{
    if (Approximately(a, b))
    {
        return true;
    }
    Text& description = StartFailure().description;
    description = FloatingPair(expression, a, b);
    description += ", relative tolerance ";
    AppendFloating(description, 100 * std::numeric_limits<F>::epsilon());
    description += ')';
    return false;
}

// NaN is within no distance of anything, itself included; zeros of both signs are one value.
template <class F>
bool Ulps(const char* left, const char* right, F a, F b, std::uint64_t units)
{
    const bool nan = std::isnan(a) || std::isnan(b);
    const std::uint64_t apart = nan ? 0 : UnitsApart(a, b, units);
    if (!nan && apart <= units)
    {
        return true;
    }
    Text expression = left;
    expression += " is within ";
    Detail::AppendDecimal(expression, units);
    expression += units == 1 ? " ULP of " : " ULPs of ";
    expression += right;
    Text& description = StartFailure().description;
    description = FloatingPair(expression.c_str(), a, b);
    if (!nan)
    {
        description += ", ";
        if (apart > units)
        {
            description += "more than ";
        }
        Detail::AppendDecimal(description, apart > units ? units : apart);
        description += " ULPs apart";
    }
    description += ')';
    return false;
}

} // namespace

bool IsNear(const char* expression, float a, float b, float tolerance)
{
    return Near(expression, a, b, tolerance);
}

bool IsNear(const char* expression, double a, double b, double tolerance)
{
    return Near(expression, a, b, tolerance);
}

bool IsNear(const char* expression, long double a, long double b, long double tolerance)
{
    return Near(expression, a, b, tolerance);
}

bool IsApprox(const char* expression, float a, float b)
{
    return Approx(expression, a, b);
}

bool IsApprox(const char* expression, double a, double b)
{
    return Approx(expression, a, b);
}

bool IsApprox(const char* expression, long double a, long double b)
{
    return Approx(expression, a, b);
}

bool IsWithinUlps(const char* left, const char* right, float a, float b, std::uint64_t units)
{
    return Ulps(left, right, a, b, units);
}

bool IsWithinUlps(const char* left, const char* right, double a, double b, std::uint64_t units)
{
    return Ulps(left, right, a, b, units);
}

bool IsWithinUlps(const char* left, const char* right, long double a, long double b, std::uint64_t units)
{
    return Ulps(left, right, a, b, units);
}

} // namespace Teluv::CheckSupport
