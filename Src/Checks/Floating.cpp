#include <Teluv/Checks/Floating.h>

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
std::string FloatingPair(const char* expression, F a, F b)
{
    std::string description = expression;
    description += " (";
    AppendFloating(description, a);
    description += " vs ";
    AppendFloating(description, b);
    description += ", difference ";
    AppendFloating(description, a - b);
    return description;
}

template <class F>
void Near(const char* expression, F a, F b, F tolerance, const Location& where)
{
    // Written so that NaN, in any of the three, fails.
    if (std::fabs(a - b) <= tolerance)
    {
        return;
    }
    Report(FloatingPair(expression, a, b) + ')', where);
}

template <class F>
void Approx(const char* expression, F a, F b, const Location& where)
{
    if (Approximately(a, b))
    {
        return;
    }
    std::string description = FloatingPair(expression, a, b);
    description += ", relative tolerance ";
    AppendFloating(description, 100 * std::numeric_limits<F>::epsilon());
    description += ')';
    Report(description, where);
}

} // namespace

void CheckNear(const char* expression, float a, float b, float tolerance, const Location& where)
{
    Near(expression, a, b, tolerance, where);
}

void CheckNear(const char* expression, double a, double b, double tolerance,
               const Location& where)
{
    Near(expression, a, b, tolerance, where);
}

void CheckNear(const char* expression, long double a, long double b, long double tolerance,
               const Location& where)
{
    Near(expression, a, b, tolerance, where);
}

void CheckApprox(const char* expression, float a, float b, const Location& where)
{
    Approx(expression, a, b, where);
}

void CheckApprox(const char* expression, double a, double b, const Location& where)
{
    Approx(expression, a, b, where);
}

void CheckApprox(const char* expression, long double a, long double b, const Location& where)
{
    Approx(expression, a, b, where);
}

} // namespace Teluv::CheckSupport
