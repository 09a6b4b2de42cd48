#pragma once

// TELUV_CHECK_THAT(value, matcher): fails unless the matcher accepts the value; the message
// is the value's text, what the matcher wants, and the value:
//   name starts with "ab" ("xyz")
//
// The matchers, in Teluv::Matchers (write `using namespace Teluv::Matchers;`):
//   Contains(x)              text holding the text x; a range holding an element equal to
//                            x, or accepted by x when x is a matcher
//   StartsWith(t), EndsWith(t)
//   Matches(pattern)         the whole text matches the std::regex (ECMAScript) pattern
//   ContainsRegex(pattern)   some part of the text matches it
//   Equals(t), Equals(t, CaseSensitive::No)  text equal to t, or equal but for the case of
//                            ASCII letters; any other value equal to t
//   ElementsAre(e...)        a range of exactly these elements in this order
//   UnorderedElementsAre(e...)  the same in any order
//   SizeIs(n)                a range or text of n elements, or of a size n accepts
//   AllOf(m...), AnyOf(m...), Not(m)
// Wherever an element is expected, a value compares as TELUV_CHECK_EQ would and a matcher
// matches.
//
// A matcher of your own is a small struct with two members:
//   struct IsEven
//   {
//       bool Match(int value) const { return value % 2 == 0; }
//       std::string Describe() const { return "is even"; }
//   };
#include <Teluv/Checks/Relations.h>
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>
#include <Teluv/Checks/Verify.h>
#include <Teluv/Export.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Teluv
{

// Whether the whole text matches the std::regex (ECMAScript) pattern; an invalid pattern
// throws std::regex_error. In the library, as std::regex would keep a module loaded.
TELUV_API bool MatchesRegex(std::string_view text, std::string_view pattern);
// Whether some part of the text matches it.
TELUV_API bool SearchesRegex(std::string_view text, std::string_view pattern);

namespace TELUV_DETAIL_LOCAL Detail
{

// Text as a view the matchers search, or nothing for a null pointer.
template <class T>
std::optional<std::basic_string_view<TextCharacter<T>>> TextViewOf(const T& value)
{
    const auto text = TextOf(value);
    if (!text.present)
    {
        return std::nullopt;
    }
    return std::basic_string_view<TextCharacter<T>>(text.units.data, text.units.size);
}

// An expected element: matched when it is a matcher, compared when it is a value.
template <class Expected, class Actual>
bool MatchesElement(const Expected& expected, const Actual& actual)
{
    if constexpr (IsMatcher<Expected>::value)
    {
        return static_cast<bool>(expected.Match(actual));
    }
    else
    {
        return Holds<Relation::Equal>(actual, expected);
    }
}

template <class Out, class Expected>
void AppendExpected(Out& out, const Expected& expected)
{
    if constexpr (IsMatcher<Expected>::value)
    {
        out += expected.Describe();
    }
    else
    {
        AppendOperand(out, expected);
    }
}

template <class Tuple>
std::string DescribeAll(const Tuple& elements, const char* separator)
{
    std::string text;
    std::apply(
        [&](const auto&... element)
        {
            std::size_t index = 0;
            ((text += index++ == 0 ? "" : separator, AppendExpected(text, element)), ...);
        },
        elements);
    return text;
}

template <class Actual>
std::size_t SizeOf(const Actual& actual)
{
    if constexpr (kIsText<Actual>)
    {
        const auto text = TextOf(actual);
        return text.present ? text.units.size : std::size_t(0);
    }
    else
    {
        return RangeSize(actual);
    }
}

template <class M, class T>
bool That(const char* expression, const T& value, const M& matcher)
{
    static_assert(IsMatcher<M>::value, "a matcher has a Describe() const member");
    if (static_cast<bool>(matcher.Match(value)))
    {
        return true;
    }
    Text& description = StartFailure().description;
    description += expression;
    description += ' ';
    description += matcher.Describe();
    description += " (";
    AppendOperand(description, value);
    description += ')';
    return false;
}

// ASCII letters compared without their case; every other code unit as it is.
template <class C>
constexpr C FoldedCase(C unit)
{
    return unit >= C('A') && unit <= C('Z') ? static_cast<C>(unit - C('A') + C('a')) : unit;
}

} // namespace Detail

namespace TELUV_DETAIL_LOCAL Matchers
{

template <class Expected>
struct ContainsMatcher
{
    Expected expected;

    template <class T>
    bool Match(const T& value) const
    {
        if constexpr (Detail::kIsText<T> && Detail::kIsText<Expected>)
        {
            const auto text = Detail::TextViewOf(value);
            const auto part = Detail::TextViewOf(expected);
            return text.has_value() && part.has_value() &&
                   text->find(*part) != std::string_view::npos;
        }
        else
        {
            for (const auto& element : value)
            {
                if (Detail::MatchesElement(expected, element))
                {
                    return true;
                }
            }
            return false;
        }
    }
    std::string Describe() const
    {
        std::string text = "contains ";
        Detail::AppendExpected(text, expected);
        return text;
    }
};

template <class Expected, bool AtStart>
struct AffixMatcher
{
    Expected affix;

    template <class T>
    bool Match(const T& value) const
    {
        const auto text = Detail::TextViewOf(value);
        const auto part = Detail::TextViewOf(affix);
        if (!text.has_value() || !part.has_value() || part->size() > text->size())
        {
            return false;
        }
        return text->compare(AtStart ? 0 : text->size() - part->size(), part->size(), *part) == 0;
    }
    std::string Describe() const
    {
        std::string text = AtStart ? "starts with " : "ends with ";
        Detail::AppendValue(text, affix);
        return text;
    }
};

template <bool Whole>
struct RegexMatcher
{
    std::string pattern;

    template <class T>
    bool Match(const T& value) const
    {
        static_assert(std::is_same_v<Detail::TextCharacter<T>, char>, "Matches takes narrow text");
        const auto text = Detail::TextViewOf(value);
        return text.has_value() &&
               (Whole ? MatchesRegex(*text, pattern) : SearchesRegex(*text, pattern));
    }
    std::string Describe() const
    {
        std::string text = Whole ? "matches regex " : "contains regex ";
        Detail::AppendValue(text, pattern);
        return text;
    }
};

enum class CaseSensitive
{
    Yes,
    No // ASCII letters of either case are one letter
};

template <class Expected>
struct EqualsMatcher
{
    Expected expected;
    CaseSensitive sensitive;

    template <class T>
    bool Match(const T& value) const
    {
        if constexpr (Detail::kIsText<T> && Detail::kIsText<Expected>)
        {
            const auto text = Detail::TextViewOf(value);
            const auto wanted = Detail::TextViewOf(expected);
            if (!text.has_value() || !wanted.has_value())
            {
                return text.has_value() == wanted.has_value();
            }
            if (sensitive == CaseSensitive::Yes)
            {
                return *text == *wanted;
            }
            if (text->size() != wanted->size())
            {
                return false;
            }
            for (std::size_t index = 0; index < text->size(); ++index)
            {
                if (Detail::FoldedCase((*text)[index]) != Detail::FoldedCase((*wanted)[index]))
                {
                    return false;
                }
            }
            return true;
        }
        else
        {
            return Detail::Holds<Detail::Relation::Equal>(value, expected);
        }
    }
    std::string Describe() const
    {
        std::string text = "equals ";
        Detail::AppendExpected(text, expected);
        if (sensitive == CaseSensitive::No)
        {
            text += " (not case-sensitive)";
        }
        return text;
    }
};

template <class... Expected>
struct ElementsMatcher
{
    std::tuple<Expected...> expected;

    template <class T>
    bool Match(const T& value) const
    {
        auto it = std::begin(value);
        const auto end = std::end(value);
        bool matched = true;
        std::apply(
            [&](const auto&... element)
            {
                ((matched = matched && it != end && Detail::MatchesElement(element, *it),
                  matched ? static_cast<void>(++it) : static_cast<void>(0)),
                 ...);
            },
            expected);
        return matched && it == end;
    }
    std::string Describe() const
    {
        return "has elements {" + Detail::DescribeAll(expected, ", ") + "}";
    }
};

template <class... Expected>
struct UnorderedElementsMatcher
{
    std::tuple<Expected...> expected;

    // Whether each element can be paired with an expected one of its own: a matching found
    // by augmenting paths, as a greedy pairing would miss some.
    template <class T>
    bool Match(const T& value) const
    {
        constexpr std::size_t count = sizeof...(Expected);
        std::vector<std::vector<bool>> fits;
        for (const auto& element : value)
        {
            std::vector<bool> row;
            std::apply([&](const auto&... wanted)
                       { (row.push_back(Detail::MatchesElement(wanted, element)), ...); },
                       expected);
            fits.push_back(std::move(row));
        }
        if (fits.size() != count)
        {
            return false;
        }
        std::vector<std::size_t> owner(count, count); // expected index -> element index
        for (std::size_t element = 0; element < count; ++element)
        {
            std::vector<bool> seen(count, false);
            if (!Augment(fits, owner, seen, element))
            {
                return false;
            }
        }
        return true;
    }
    std::string Describe() const
    {
        return "has elements in any order {" + Detail::DescribeAll(expected, ", ") + "}";
    }

private:
    static bool Augment(const std::vector<std::vector<bool>>& fits, std::vector<std::size_t>& owner,
                        std::vector<bool>& seen, std::size_t element)
    {
        for (std::size_t wanted = 0; wanted < owner.size(); ++wanted)
        {
            if (fits[element][wanted] && !seen[wanted])
            {
                seen[wanted] = true;
                if (owner[wanted] == owner.size() || Augment(fits, owner, seen, owner[wanted]))
                {
                    owner[wanted] = element;
                    return true;
                }
            }
        }
        return false;
    }
};

template <class Expected>
struct SizeMatcher
{
    Expected size;

    template <class T>
    bool Match(const T& value) const
    {
        return Detail::MatchesElement(size, Detail::SizeOf(value));
    }
    std::string Describe() const
    {
        std::string text = Detail::IsMatcher<Expected>::value ? "has a size that " : "has size ";
        Detail::AppendExpected(text, size);
        return text;
    }
};

template <bool All, class... M>
struct CombinedMatcher
{
    std::tuple<M...> matchers;

    template <class T>
    bool Match(const T& value) const
    {
        return std::apply(
            [&](const auto&... matcher)
            {
                if constexpr (All)
                {
                    return (static_cast<bool>(matcher.Match(value)) && ...);
                }
                else
                {
                    return (static_cast<bool>(matcher.Match(value)) || ...);
                }
            },
            matchers);
    }
    std::string Describe() const
    {
        return "(" + Detail::DescribeAll(matchers, All ? " and " : " or ") + ")";
    }
};

template <class M>
struct NotMatcher
{
    M matcher;

    template <class T>
    bool Match(const T& value) const
    {
        return !static_cast<bool>(matcher.Match(value));
    }
    std::string Describe() const { return "not (" + matcher.Describe() + ")"; }
};

// Text arguments are kept as views of what the caller passed (an array by its pointer);
// the matcher is meant to be made and used in one check.
template <class T>
using Kept = std::decay_t<T>;

template <class T>
ContainsMatcher<Kept<T>> Contains(T&& expected)
{
    return {std::forward<T>(expected)};
}
template <class T>
AffixMatcher<Kept<T>, true> StartsWith(T&& prefix)
{
    static_assert(Detail::kIsText<Kept<T>>, "StartsWith takes text");
    return {std::forward<T>(prefix)};
}
template <class T>
AffixMatcher<Kept<T>, false> EndsWith(T&& suffix)
{
    static_assert(Detail::kIsText<Kept<T>>, "EndsWith takes text");
    return {std::forward<T>(suffix)};
}
inline RegexMatcher<true> Matches(std::string pattern)
{
    return {std::move(pattern)};
}
inline RegexMatcher<false> ContainsRegex(std::string pattern)
{
    return {std::move(pattern)};
}
// Text equal to the text, in case or not; any other value equal as TELUV_CHECK_EQ has it.
template <class T>
EqualsMatcher<Kept<T>> Equals(T&& expected, CaseSensitive sensitive = CaseSensitive::Yes)
{
    return {std::forward<T>(expected), sensitive};
}
template <class... T>
ElementsMatcher<Kept<T>...> ElementsAre(T&&... expected)
{
    return {std::tuple<Kept<T>...>(std::forward<T>(expected)...)};
}
template <class... T>
UnorderedElementsMatcher<Kept<T>...> UnorderedElementsAre(T&&... expected)
{
    return {std::tuple<Kept<T>...>(std::forward<T>(expected)...)};
}
template <class T>
SizeMatcher<Kept<T>> SizeIs(T&& size)
{
    return {std::forward<T>(size)};
}
template <class... M>
CombinedMatcher<true, Kept<M>...> AllOf(M&&... matchers)
{
    return {std::tuple<Kept<M>...>(std::forward<M>(matchers)...)};
}
template <class... M>
CombinedMatcher<false, Kept<M>...> AnyOf(M&&... matchers)
{
    return {std::tuple<Kept<M>...>(std::forward<M>(matchers)...)};
}
template <class M>
NotMatcher<Kept<M>> Not(M&& matcher)
{
    return {std::forward<M>(matcher)};
}

} // namespace Matchers
} // namespace Teluv

#define TELUV_DETAIL_THAT(mode, value, ...)                                                        \
    TELUV_DETAIL_VERIFY(mode, #value, ::Teluv::Detail::That(#value, (value), (__VA_ARGS__)))

#define TELUV_CHECK_THAT(value, ...) TELUV_DETAIL_THAT(TELUV_DETAIL_FATAL, value, __VA_ARGS__)
#define TELUV_EXPECT_THAT(value, ...) TELUV_DETAIL_THAT(TELUV_DETAIL_EXPECTATION, value, __VA_ARGS__)
