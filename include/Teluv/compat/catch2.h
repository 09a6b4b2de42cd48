/*
 * Maps Catch2's macros, matchers and generators onto Teluv's own cases, sections and checks. A
 * case macro turns its arguments into a struct with a compile-time spec and a static body; a
 * static registration object takes a declaration of that struct, and the case's run function later
 * calls the body inside a generator scope. Within a body, a GENERATE expression builds its list of
 * values and takes the one whose index the shared compat layer answers for this run. Matchers are
 * small value objects that answer Match and Describe, and combine with &&, || and ! into larger
 * ones. Helpers live in Teluv::Compat::Catch; the names that tests write live in the global
 * namespace Catch or are macros.
 */
#pragma once

// A system header, as the tool's own header is where it is installed: GCC then names the
// line of the user's check, not this header's, for an error in a check's macro, and what
// the templates here do with the user's operands warns only where the tool's would. This
// project's own builds of the headers leave it out (TELUV_DETAIL_COMPAT_WARNINGS), to see
// their warnings.
#if defined(__GNUC__) && !defined(TELUV_DETAIL_COMPAT_WARNINGS)
#pragma GCC system_header
#endif

// Catch2's test-writing interface (what its versions 2 and 3 share) on Teluv: a suite
// written for Catch2 builds as a Teluv test module when it includes this header instead of
// <catch2/catch.hpp> or the <catch2/catch_*.hpp> headers, drops its main, and links
// Teluv::UnitTesting. What Catch2 means is kept: REQUIRE ends the run of the case, CHECK
// goes on, and an exception thrown inside either is that check's failure, at its line;
// every leaf section and every generated value is a run of its own. See
// docs/migrating.md.
//
// Names: a case is a top-level Teluv case of its name, full stops made underscores; a
// template case is "<name> - <type as written>". Every [tag] is a Teluv tag of the same
// text; some also choose how a case runs ([.] and names starting "./" make it disabled,
// [!shouldfail] a case expected to fail).
#include <Teluv/Checks/Matchers.h>
#include <Teluv/compat/detail/Common.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <ostream> // the peer's header brings it; tests lean on that
#include <string>
#include <tuple>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Compat
{
namespace Catch
{

// What the case macros know of a case at compile time. It is a literal type, so that kSpec can be
// constexpr and kInfo can be built from it; the pointers are borrowed, in practice from string
// literals in the macro's arguments.
struct Spec
{
    const char* name;
    CaseKind kind;
    const char* tags; // as written, every [tag] a Teluv tag; null for none
};

// A substring search usable in constant expressions. It tries StartsWith at each position, so for
// "[a][.]" and "[." it succeeds at index 3. An empty text holds nothing, since the loop is not
// entered.
constexpr bool Holds(const char* text, const char* part)
{
    for (; *text != '\0'; ++text)
    {
        if (StartsWith(text, part))
        {
            return true;
        }
    }
    return false;
}

// Works out how a case runs from its name and tags. Neither pointer may be null, as both are read
// here. The tests for a disabled case come first and win: "[.][!shouldfail]" gives Disabled.
constexpr Spec CatchSpec(const char* name, const char* tags = "")
{
    // An empty tag text is stored as null, the form Spec uses for no tags. The searches below go
    // on using tags, because Holds reads through its pointer and kept may be null.
    const char* const kept = tags[0] != '\0' ? tags : nullptr;
    // "[." is searched without its closing bracket, so a tag such as "[.slow]" disables the case
    // as "[.]" does.
    if (Holds(tags, "[.") || Holds(tags, "[!hide]") || StartsWith(name, "./"))
    {
        return {name, CaseKind::Disabled, kept};
    }
    return {name, Holds(tags, "[!shouldfail]") ? CaseKind::ShouldFail : CaseKind::Normal, kept};
}

// The run function of a case, one instantiation per body. Both parameters are ignored; they are
// there so that its address fits CaseEntry and the CaseRun table.
template <class Case>
void RunBody(TestContext&, std::size_t)
{
    // Made before the body starts and destroyed after it ends, also when the body throws, so every
    // GENERATE reached in the body lies within its lifetime.
    const GeneratedScope scope;
    Case::TeluvCompatBody();
}

// Describes an ordinary case as a list of one entry. TemplateDeclaration offers the same two
// members, kCount and Entry, so TopLevelCases can be given either.
template <class Case>
struct Declaration
{
    static constexpr std::size_t kCount = 1;
    static CaseEntry Entry(std::size_t)
    {
        // The entry keeps the address of kInfo. That is a static constexpr member, so it stays
        // valid for the whole program.
        return CaseEntry{PathName(Case::kSpec.name), &RunBody<Case>, 0, &Case::kInfo};
    }
};

// Describes a template case as one entry per listed type. The name, tags and info are read from
// the first instantiation, which serves for all because the macro's name and tags do not depend on
// the type. At least one type is needed, or First does not compile.
template <template <class> class Case, class... Types>
struct TemplateDeclaration
{
    using First = Case<std::tuple_element_t<0, std::tuple<Types...>>>;
    static constexpr std::size_t kCount = sizeof...(Types);
    // The index must be below kCount; the table is read without a check.
    static CaseEntry Entry(std::size_t index)
    {
        // One run function per type, in the order of the pack. The name below is looked up in
        // kTypes with the same index, so the text and the pack must list the types in the same
        // order: for int, long the index 1 gives the run for long and the second name in the text.
        static constexpr CaseRun kRuns[] = {&RunBody<Case<Types>>...};
        return CaseEntry{PathName(std::string(First::kSpec.name) + " - " +
                                  TypeName(First::kTypes, index)),
                         kRuns[index], 0, &First::kInfo};
    }
};

// ---- Generators -----------------------------------------------------------------------

template <class T>
struct GeneratorValues
{
    // Held in a type of its own so that MakeValues can tell a generator, whose elements are
    // spliced into the list, from a plain std::vector, which counts as one single value.
    std::vector<T> values;
};

// An empty marker that only carries a type. Placed first in a generator's arguments, it fixes the
// element type of the list instead of leaving it to std::common_type.
template <class T>
struct As
{
    using Type = T;
};

// The type an argument contributes to the common type of the list. For a plain value this is its
// own decayed type.
template <class T>
struct ElementOf
{
    using Type = std::decay_t<T>;
};
// A generator contributes the type of its elements, not GeneratorValues itself, which has no
// common type with a number. So 1 beside range(2L, 4L) gives a list of long.
template <class T>
struct ElementOf<GeneratorValues<T>>
{
    using Type = T;
};

// Adds one value. The explicit cast lets an as<T> list take values that convert only explicitly,
// and avoids narrowing warnings where the element type was chosen on purpose.
template <class R, class T>
void Append(std::vector<R>& out, const T& value)
{
    out.push_back(static_cast<R>(value));
}
// Adds a generator's values one by one, in order. Being more specialised, this overload is
// preferred over the one above for a GeneratorValues argument.
template <class R, class T>
void Append(std::vector<R>& out, const GeneratorValues<T>& generator)
{
    for (const T& value : generator.values)
    {
        out.push_back(static_cast<R>(value));
    }
}

// Tells MakeValues whether its first argument is the As marker or already a value.
template <class T>
struct IsAs : std::false_type
{
};
template <class T>
struct IsAs<As<T>> : std::true_type
{
};

// Flattens the arguments of a GENERATE into one vector. For 1, range(2, 5), 9 the result is 1, 2,
// 3, 4, 9.
template <class First, class... Rest>
auto MakeValues(const First& first, const Rest&... rest)
{
    // This must be if constexpr: the two branches return different types, and First::Type does not
    // exist for an ordinary value such as an int.
    if constexpr (IsAs<First>::value)
    {
        // The marker itself is not appended; the list starts with the second argument. The fold
        // over the comma operator runs from left to right, so values keep the order in which they
        // are written.
        std::vector<typename First::Type> out;
        (Append(out, rest), ...);
        return out;
    }
    else
    {
        using R = std::common_type_t<typename ElementOf<First>::Type,
                                     typename ElementOf<Rest>::Type...>;
        // The list's type must suit every argument, so 1 and 2.5 together give doubles. Arguments
        // without a common type do not compile and need as<T> in front.
        std::vector<R> out;
        Append(out, first);
        (Append(out, rest), ...);
        return out;
    }
}

// Gives the value this run works with. The caller has built the whole list anew by then, on each
// pass over the expression, although only one element is returned.
template <class T>
T Generate(int line, std::vector<T> values)
{
    // EnterGenerated is told the source line and the number of values and answers with an index.
    // Indexing does not check it, so it must be below that number.
    return values[EnterGenerated(line, values.size())];
}

// ---- Matchers -------------------------------------------------------------------------

struct MatcherTag
{
};

// Guards the operator overloads below, so that &&, || and ! on types not derived from MatcherTag
// keep their usual meaning.
template <class M>
inline constexpr bool kIsMatcher = std::is_base_of_v<MatcherTag, M>;

// Both operands are held by value, because a combined matcher is usually built from temporaries
// and may be stored in a variable that outlives them.
template <class A, class B>
struct AndMatcher : MatcherTag
{
    A a;
    B b;
    AndMatcher(A first, B second) : a(std::move(first)), b(std::move(second)) {}
    template <class T>
    bool Match(const T& value) const
    {
        // The second matcher is asked only when the first matches.
        return a.Match(value) && b.Match(value);
    }
    // The parentheses keep the grouping readable when matchers nest: (a && b) || c is described as
    // "((a and b) or c)", with each letter standing for that matcher's own text.
    std::string Describe() const { return "(" + a.Describe() + " and " + b.Describe() + ")"; }
};

// The counterpart of AndMatcher for alternatives, with the same ownership of its operands.
template <class A, class B>
struct OrMatcher : MatcherTag
{
    A a;
    B b;
    OrMatcher(A first, B second) : a(std::move(first)), b(std::move(second)) {}
    template <class T>
    bool Match(const T& value) const
    {
        // The second matcher is asked only when the first does not match.
        return a.Match(value) || b.Match(value);
    }
    std::string Describe() const { return "(" + a.Describe() + " or " + b.Describe() + ")"; }
};

// Inverts one matcher. It adds no parentheses of its own, since a combined operand brings them:
// "not (a and b)".
template <class A>
struct NotMatcher : MatcherTag
{
    A a;
    explicit NotMatcher(A first) : a(std::move(first)) {}
    template <class T>
    bool Match(const T& value) const
    {
        return !a.Match(value);
    }
    std::string Describe() const { return "not " + a.Describe(); }
};

// Found by argument-dependent lookup, as the matchers' types live here.
template <class A, class B,
          class = std::enable_if_t<kIsMatcher<A> &&
                                   kIsMatcher<B>>>
AndMatcher<A, B> operator&&(A a, B b)
{
    // Nothing is matched here; the operator only builds the combined object. Both operands exist
    // before the call, as with any overloaded &&, and the short circuit happens later in Match.
    return {std::move(a), std::move(b)};
}
template <class A, class B,
          class = std::enable_if_t<kIsMatcher<A> &&
                                   kIsMatcher<B>>>
OrMatcher<A, B> operator||(A a, B b)
{
    return {std::move(a), std::move(b)};
}
// A double negation is not simplified: !!m is a NotMatcher around a NotMatcher and is described as
// "not not ...".
template <class A, class = std::enable_if_t<kIsMatcher<A>>>
NotMatcher<A> operator!(A a)
{
    return NotMatcher<A>(std::move(a));
}

// Lowers the capitals A-Z unless case matters. It does not consult the locale, and other bytes,
// such as those of a UTF-8 sequence, stay as they are. The text is taken by value, so the caller's
// string is not changed.
inline std::string Folded(std::string text, bool caseSensitive)
{
    if (!caseSensitive)
    {
        for (char& c : text)
        {
            // The distance from 'A' is carried over to 'a': 'C' is 2 past 'A' and becomes 'c'.
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return text;
}

// The values index the words in TextMatcher::Describe, so both lists must keep the same order. A
// relation added here also needs its own case in Match, or it is treated as Matches.
enum class TextRelation
{
    Equals,
    Contains,
    StartsWith,
    EndsWith,
    Matches
};

// Compares a string-like value with an expected text. The text is kept as given and folded only
// while matching, so a description shows the case the test wrote.
struct TextMatcher : MatcherTag
{
    std::string expected;
    TextRelation relation;
    bool caseSensitive;

    // With this constructor the factories can return a plain braced list. As an aggregate, the
    // type would need an extra pair of braces for its base, as FloatingMatcher does.
    TextMatcher(std::string text, TextRelation how, bool sensitive)
        : expected(std::move(text)), relation(how), caseSensitive(sensitive)
    {
    }

    // Takes whatever std::string can be constructed from, such as a literal, a std::string or a
    // std::string_view. A char pointer must not be null.
    template <class T>
    bool Match(const T& value) const
    {
        const std::string text = Folded(std::string(value), caseSensitive);
        const std::string wanted = Folded(expected, caseSensitive);
        switch (relation)
        {
        case TextRelation::Equals:
            return text == wanted;
        case TextRelation::Contains:
            // An empty wanted text is found in any text.
            return text.find(wanted) != std::string::npos;
        case TextRelation::StartsWith:
            // compare clips the range at the end of the text, so a text shorter than the wanted
            // one compares unequal rather than failing.
            return text.compare(0, wanted.size(), wanted) == 0 && text.size() >= wanted.size();
        case TextRelation::EndsWith:
            // The length is tested first because the subtraction would wrap round for a shorter
            // text, and compare would then throw std::out_of_range. For "report.txt" and ".txt"
            // the comparison starts at 10 - 4 = 6.
            return text.size() >= wanted.size() &&
                   text.compare(text.size() - wanted.size(), wanted.size(), wanted) == 0;
        default:
            return MatchesRegex(text, wanted);
        }
    }
    std::string Describe() const
    {
        // Indexed by the relation's value, in the order of TextRelation.
        static constexpr const char* kWords[] = {"equals ", "contains ", "starts with ",
                                                 "ends with ", "matches "};
        std::string out = kWords[static_cast<int>(relation)];
        Detail::AppendOperand(out, expected);
        return out + (caseSensitive ? "" : " (case insensitive)");
    }
};

// The values index the words in VectorMatcher::Describe. The last two share one branch in Match
// and differ only in how they are described.
enum class RangeRelation
{
    Equals,
    UnorderedEquals,
    ContainsAll,
    ContainsElement
};

// Compares a range with a list of expected elements. For ContainsElement that list holds exactly
// one element, which VectorContains puts there.
template <class V>
struct VectorMatcher : MatcherTag
{
    std::vector<V> expected;
    RangeRelation relation;

    VectorMatcher(std::vector<V> values, RangeRelation how)
        : expected(std::move(values)), relation(how)
    {
    }

    // Accepts anything std::begin and std::end work on, arrays included, as long as a V can be
    // constructed from its elements.
    template <class T>
    bool Match(const T& range) const
    {
        // The copy turns any range into a vector of V, which gives the code below indexing, a size
        // and a direct comparison with expected.
        const std::vector<V> actual(std::begin(range), std::end(range));
        switch (relation)
        {
        case RangeRelation::Equals:
            return actual == expected;
        // Pairs each expected element with one unused actual element. Only == is needed, no
        // ordering or hash, at the price of time that grows with the square of the length.
        case RangeRelation::UnorderedEquals:
        {
            // With equal sizes, and each expected element claiming a different actual one, none
            // can be left over. Without this test, surplus actual elements would go unnoticed.
            if (actual.size() != expected.size())
            {
                return false;
            }
            // Marks the actual elements already claimed, which makes duplicates count. With 1, 1,
            // 2 expected and 1, 2, 2 actual, the first 1 claims index 0, the second finds no free
            // 1, and the match fails.
            std::vector<bool> used(actual.size());
            for (const V& wanted : expected)
            {
                std::size_t i = 0;
                // The bound is tested first, since both used[i] and actual[i] would otherwise be
                // read past the end.
                while (i < actual.size() && (used[i] || !(actual[i] == wanted)))
                {
                    ++i;
                }
                // Running off the end means that no free element equals the wanted one.
                if (i == actual.size())
                {
                    return false;
                }
                used[i] = true;
            }
            return true;
        }
        // Serves ContainsAll and ContainsElement. Here duplicates do not count: 1, 1 expected is
        // satisfied by a single 1. An empty expected list matches any range.
        default:
            for (const V& wanted : expected)
            {
                bool found = false;
                for (const V& element : actual)
                {
                    // The scan goes on to the end of the range, but once found is true no further
                    // elements are compared.
                    found = found || element == wanted;
                }
                if (!found)
                {
                    return false;
                }
            }
            return true;
        }
    }
    std::string Describe() const
    {
        static constexpr const char* kWords[] = {"equals ", "is a permutation of ",
                                                 "contains ", "contains element "};
        std::string out = kWords[static_cast<int>(relation)];
        // A single element is printed as itself rather than as a list of one. front() is valid
        // because VectorContains stores that element.
        if (relation == RangeRelation::ContainsElement)
        {
            Detail::AppendOperand(out, expected.front());
        }
        else
        {
            Detail::AppendOperand(out, expected);
        }
        return out;
    }
};

// A floating-point comparison with one of three tolerances. The factories fill it as an aggregate,
// so the order of the members is part of their code: first braces for the empty base, then the
// target and so on. Moving a member means changing all four.
struct FloatingMatcher : MatcherTag
{
    double target;
    double margin;      // absolute, or
    double relative;    // relative to the larger magnitude, or
    std::uint64_t ulps; // units in the last place
    // Whether ulps counts steps between floats rather than between doubles. It follows from the
    // type of the target, not from that of the value matched.
    bool isFloat;
    // Selects the tolerance that applies: 0 for margin, 1 for relative, anything else for ulps.
    // The factories set the tolerances that do not apply to 0.
    int kind;

    template <class T>
    bool Match(const T& value) const
    {
        // Floats are widened too. This is exact, so the cast back to float for the ULP comparison
        // restores the same value.
        const double actual = static_cast<double>(value);
        // If either side is NaN the difference is NaN, and the comparisons in the first two cases
        // are then false, so the value does not match.
        const double difference = std::fabs(actual - target);
        switch (kind)
        {
        case 0:
            return difference <= margin;
        // With target 100 and a relative tolerance of 0.1, the value 110 matches, as 10 is at most
        // 0.1 * 110 = 11; 112 does not, as 12 is more than 11.2.
        case 1:
            return difference <= relative * std::fmax(std::fabs(actual), std::fabs(target));
        default:
            // The width matters much: the float next to 1.0f is one step away among floats but
            // 2^29 steps away among doubles.
            return isFloat ? WithinUlps(static_cast<float>(actual), static_cast<float>(target), ulps)
                           : WithinUlps(actual, target, ulps);
        }
    }
    std::string Describe() const
    {
        std::string out = "is within ";
        // Tests kind in the same way as Match, so the tolerance printed is the one that was
        // applied.
        if (kind == 0)
        {
            Detail::AppendOperand(out, margin);
        }
        else if (kind == 1)
        {
            Detail::AppendOperand(out, relative);
            out += " relative";
        }
        else
        {
            Detail::AppendDecimal(out, ulps);
            out += " ULPs";
        }
        out += " of ";
        Detail::AppendOperand(out, target);
        return out;
    }
};

template <class T>
using Decayed = std::decay_t<T>;

// Catch's checks with an exception guard: what the check's own expression throws fails
// that check, at its line.
#define TELUV_CATCH_GUARD(fatal, text, ...)                                                        \
    do                                                                                             \
    {                                                                                              \
        try                                                                                        \
        {                                                                                          \
            __VA_ARGS__;                                                                           \
        }                                                                                          \
        catch (...)                                                                                \
        {                                                                                          \
            ::Teluv::Compat::ChargeToCheck(text, TELUV_DETAIL_LOCATION(fatal));                    \
        }                                                                                          \
    } while (false)

} // namespace Catch
} // namespace Compat
} // namespace Teluv

namespace Catch
{

// The struct gives the unscoped enumerators their CaseSensitive:: prefix, so that tests write
// CaseSensitive::No and neither Yes nor No is added to the namespace.
struct CaseSensitive
{
    enum Choice
    {
        Yes,
        No
    };
};

// Catch2's defaults: a relative tolerance of 100 float epsilons of the expected value.
class Approx : public ::Teluv::Compat::ApproxForm<Approx>
{
public:
    // Explicit, so that a number does not turn into an Approx unasked. The tolerance factor comes
    // to about 1.19e-5, which for an expected value of 1000 allows about 0.0119.
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    explicit Approx(T value)
        : ApproxForm(static_cast<double>(value),
                     static_cast<double>(std::numeric_limits<float>::epsilon()) * 100,
                     0.0, 0.0, false, false)
    {
    }
    static Approx custom() { return Approx(0); }
    // Changes this object and returns it, so the setting can be chained, as in
    // Approx(0).margin(0.01). On a temporary, the returned reference is valid only to the end of
    // the full expression.
    template <class T>
    Approx& margin(T value)
    {
        mMargin = static_cast<double>(value);
        return *this;
    }
};

namespace Detail
{
using ::Catch::Approx;
}

// Declared beside Approx, where argument-dependent lookup finds it. It shows the expected value
// but not the tolerance.
inline std::string TeluvToString(const Approx& approx)
{
    // Teluv's Detail is named in full below because, inside this namespace, a plain Detail means
    // Catch::Detail.
    std::string out = "Approx( ";
    ::Teluv::Detail::AppendOperand(out, approx.Value());
    return out + " )";
}

namespace Matchers
{

using ::Teluv::Compat::Catch::TextRelation;
using TextMatcher = ::Teluv::Compat::Catch::TextMatcher;

// The text form; a vector argument selects the template of the same name further down. Letter case
// matters unless CaseSensitive::No is passed.
inline TextMatcher Equals(std::string text, CaseSensitive::Choice choice = CaseSensitive::Yes)
{
    return {std::move(text), TextRelation::Equals, choice == CaseSensitive::Yes};
}
inline TextMatcher Contains(std::string text, CaseSensitive::Choice choice = CaseSensitive::Yes)
{
    return {std::move(text), TextRelation::Contains, choice == CaseSensitive::Yes};
}
inline TextMatcher StartsWith(std::string text, CaseSensitive::Choice choice = CaseSensitive::Yes)
{
    return {std::move(text), TextRelation::StartsWith, choice == CaseSensitive::Yes};
}
inline TextMatcher EndsWith(std::string text, CaseSensitive::Choice choice = CaseSensitive::Yes)
{
    return {std::move(text), TextRelation::EndsWith, choice == CaseSensitive::Yes};
}
inline TextMatcher Matches(std::string pattern, CaseSensitive::Choice choice = CaseSensitive::Yes)
{
    return {std::move(pattern), TextRelation::Matches, choice == CaseSensitive::Yes};
}

// The elements are copied into a vector with the default allocator, the one VectorMatcher stores.
// The argument may therefore use another allocator, and need not outlive the matcher.
template <class V, class A>
::Teluv::Compat::Catch::VectorMatcher<V> Equals(const std::vector<V, A>& values)
{
    return {std::vector<V>(values.begin(), values.end()),
            ::Teluv::Compat::Catch::RangeRelation::Equals};
}
template <class V, class A>
::Teluv::Compat::Catch::VectorMatcher<V> UnorderedEquals(const std::vector<V, A>& values)
{
    return {std::vector<V>(values.begin(), values.end()),
            ::Teluv::Compat::Catch::RangeRelation::UnorderedEquals};
}
// Asks for every element of values, in any order and without regard to how often each occurs. For
// a single element there is VectorContains.
template <class V, class A>
::Teluv::Compat::Catch::VectorMatcher<V> Contains(const std::vector<V, A>& values)
{
    return {std::vector<V>(values.begin(), values.end()),
            ::Teluv::Compat::Catch::RangeRelation::ContainsAll};
}
template <class V>
::Teluv::Compat::Catch::VectorMatcher<V> VectorContains(const V& value)
{
    return {std::vector<V>{value}, ::Teluv::Compat::Catch::RangeRelation::ContainsElement};
}

// The margin is inclusive: a difference of exactly that size still matches.
inline ::Teluv::Compat::Catch::FloatingMatcher WithinAbs(double target, double margin)
{
    return {{}, target, margin, 0, 0, false, 0};
}
// The tolerance is a fraction, not a percentage: 0.01 allows one percent of the larger magnitude.
inline ::Teluv::Compat::Catch::FloatingMatcher WithinRel(double target, double relative)
{
    return {{}, target, 0, relative, 0, false, 1};
}
// The target's type chooses between this overload and the next, and with it the size of a step. An
// integer target converts equally well to both and is ambiguous, so write 1.0 or 1.0f.
inline ::Teluv::Compat::Catch::FloatingMatcher WithinULP(double target, std::uint64_t ulps)
{
    return {{}, target, 0, 0, ulps, false, 2};
}
inline ::Teluv::Compat::Catch::FloatingMatcher WithinULP(float target, std::uint64_t ulps)
{
    return {{}, static_cast<double>(target), 0, 0, ulps, true, 2};
}

} // namespace Matchers

namespace Generators
{

// Counts from begin towards end, which is left out: range(1, 10, 4) gives 1, 5, 9. With a negative
// step it counts down, so range(5, 0, -2) gives 5, 3, 1. The step must not be zero.
template <class T>
::Teluv::Compat::Catch::GeneratorValues<T> range(T begin, T end, T step = T(1))
{
    ::Teluv::Compat::Catch::GeneratorValues<T> generator;
    // The sign of the step decides which way the bound is tested. If the step leads away from end,
    // or begin equals end, the list stays empty.
    for (T value = begin; step > T(0) ? value < end : value > end; value = value + step)
    {
        generator.values.push_back(value);
    }
    return generator;
}

// Takes a braced list, as in values({1, 2, 3}). All its elements must have the same type, or T
// cannot be deduced.
template <class T>
::Teluv::Compat::Catch::GeneratorValues<T> values(std::initializer_list<T> list)
{
    return {std::vector<T>(list)};
}

template <class T>
using as = ::Teluv::Compat::Catch::As<T>;

} // namespace Generators
} // namespace Catch

// Catch2 2 spells it without its namespace.
using ::Catch::Approx;

// ---- Declaring cases ------------------------------------------------------------------

#define TELUV_CATCH_HEAD(...)                                                                      \
    static constexpr ::Teluv::Compat::Catch::Spec kSpec =                                          \
        ::Teluv::Compat::Catch::CatchSpec(__VA_ARGS__);                                            \
    static constexpr ::Teluv::CheckSupport::CaseInfo kInfo{kSpec.name, __FILE__, __LINE__,         \
                                                           kSpec.kind, kSpec.tags};                \
    static constexpr const char* TeluvDetailFunction(const char*) noexcept                         \
    {                                                                                              \
        return kSpec.name;                                                                         \
    }

// Defines a namespace-scope object, which is constructed during the static initialisation of the
// test file. Nothing refers to it again, hence maybe_unused. The declaration is variadic because a
// template case's declaration has commas between its types. The semicolon is included, so the case
// macros add none.
#define TELUV_CATCH_REGISTER(type, ...)                                                            \
    [[maybe_unused]] static const ::Teluv::Compat::TopLevelCases<__VA_ARGS__> TELUV_DETAIL_CAT(    \
        teluvCatchRegistration_, type);

// Ends with the head of a function definition, so the braces the user writes after the macro
// become the body. The registration can come before it because it needs only the declaration in
// the struct. The unnamed namespace keeps equal generated names in different source files apart.
#define TELUV_CATCH_CASE(type, ...)                                                                \
    namespace                                                                                      \
    {                                                                                              \
    struct type                                                                                    \
    {                                                                                              \
        TELUV_CATCH_HEAD(__VA_ARGS__)                                                              \
        static void TeluvCompatBody();                                                             \
    };                                                                                             \
    }                                                                                              \
    TELUV_CATCH_REGISTER(type, ::Teluv::Compat::Catch::Declaration<type>)                          \
    void type::TeluvCompatBody()

// The case's struct derives from the fixture, so the body can use its public and protected members
// directly. Each call of TeluvCompatBody makes a new object, so a run started for another section
// or generated value begins with a fresh fixture. The fixture must be default-constructible, and
// its construction and destruction are part of the run.
#define TELUV_CATCH_METHOD(type, Fixture, ...)                                                     \
    namespace                                                                                      \
    {                                                                                              \
    struct type : Fixture                                                                          \
    {                                                                                              \
        TELUV_CATCH_HEAD(__VA_ARGS__)                                                              \
        void TeluvCompatMethod();                                                                  \
        static void TeluvCompatBody()                                                              \
        {                                                                                          \
            type object;                                                                           \
            object.TeluvCompatMethod();                                                            \
        }                                                                                          \
    };                                                                                             \
    }                                                                                              \
    TELUV_CATCH_REGISTER(type, ::Teluv::Compat::Catch::Declaration<type>)                          \
    void type::TeluvCompatMethod()

// The struct is a template here, and the body names the current type TestType. The type list is
// used twice, as text in kTypes for the case names and as template arguments for the declaration,
// which keeps both in the same order.
#define TELUV_CATCH_TEMPLATE(type, name, tags, ...)                                                \
    namespace                                                                                      \
    {                                                                                              \
    template <class TestType>                                                                      \
    struct type                                                                                    \
    {                                                                                              \
        TELUV_CATCH_HEAD(name, tags)                                                               \
        static constexpr const char* kTypes = #__VA_ARGS__;                                        \
        static void TeluvCompatBody();                                                             \
    };                                                                                             \
    }                                                                                              \
    TELUV_CATCH_REGISTER(type, ::Teluv::Compat::Catch::TemplateDeclaration<type, __VA_ARGS__>)     \
    template <class TestType>                                                                      \
    void type<TestType>::TeluvCompatBody()

// __COUNTER__ is expanded once, while the argument is prepared, so each use of type inside the
// inner macro gets the same name, and the next case in the file gets another.
#define TEST_CASE(...) TELUV_CATCH_CASE(TELUV_DETAIL_CAT(TeluvCatchCase_, __COUNTER__), __VA_ARGS__)
#define TEST_CASE_METHOD(Fixture, ...)                                                             \
    TELUV_CATCH_METHOD(TELUV_DETAIL_CAT(TeluvCatchCase_, __COUNTER__), Fixture, __VA_ARGS__)
#define TEMPLATE_TEST_CASE(name, tags, ...)                                                        \
    TELUV_CATCH_TEMPLATE(TELUV_DETAIL_CAT(TeluvCatchCase_, __COUNTER__), name, tags, __VA_ARGS__)
// The prefix is joined by literal concatenation, so the name must be a string literal.
#define SCENARIO(name, ...) TEST_CASE("Scenario: " name, __VA_ARGS__)

// This macro and the six below share one section mechanism and differ only in the prefix put
// before the name.
#define SECTION(...) TELUV_COMPAT_SECTION("", TELUV_DETAIL_FIRST(__VA_ARGS__))
#define GIVEN(...) TELUV_COMPAT_SECTION("Given: ", TELUV_DETAIL_FIRST(__VA_ARGS__))
#define AND_GIVEN(...) TELUV_COMPAT_SECTION("And given: ", TELUV_DETAIL_FIRST(__VA_ARGS__))
#define WHEN(...) TELUV_COMPAT_SECTION("When: ", TELUV_DETAIL_FIRST(__VA_ARGS__))
#define AND_WHEN(...) TELUV_COMPAT_SECTION("And when: ", TELUV_DETAIL_FIRST(__VA_ARGS__))
#define THEN(...) TELUV_COMPAT_SECTION("Then: ", TELUV_DETAIL_FIRST(__VA_ARGS__))
#define AND_THEN(...) TELUV_COMPAT_SECTION("And: ", TELUV_DETAIL_FIRST(__VA_ARGS__))

// An expression made of a lambda that is called at once. The lambda keeps the using-directive out
// of the test's scope, so range, values and as need no prefix inside the parentheses only. It
// captures nothing, so local variables of the test cannot be used in it.
#define GENERATE(...)                                                                              \
    ::Teluv::Compat::Catch::Generate(__LINE__, [] {                                                \
        using namespace ::Catch::Generators;                                                       \
        return ::Teluv::Compat::Catch::MakeValues(__VA_ARGS__);                                    \
    }())
// As GENERATE, but the expressions may read local variables, through copies taken at this point.
#define GENERATE_COPY(...)                                                                         \
    ::Teluv::Compat::Catch::Generate(__LINE__, [=] {                                               \
        using namespace ::Catch::Generators;                                                       \
        return ::Teluv::Compat::Catch::MakeValues(__VA_ARGS__);                                    \
    }())
// As GENERATE, but local variables are captured by reference, so the expressions can also change
// them. The lambda has finished before the value is used, so the captures do not outlive it.
#define GENERATE_REF(...)                                                                          \
    ::Teluv::Compat::Catch::Generate(__LINE__, [&] {                                               \
        using namespace ::Catch::Generators;                                                       \
        return ::Teluv::Compat::Catch::MakeValues(__VA_ARGS__);                                    \
    }())

// ---- Checks ---------------------------------------------------------------------------

#define REQUIRE(...)                                                                               \
    TELUV_CATCH_GUARD(true, #__VA_ARGS__,                                                          \
                      TELUV_COMPAT_DECOMPOSED(::Teluv::Compat::Outcome::Fatal, __VA_ARGS__))
// The severity is stated twice and must agree: the first argument applies when the expression
// throws, the Outcome when the check itself fails. REQUIRE passes true and Fatal in the same
// places.
#define CHECK(...)                                                                                 \
    TELUV_CATCH_GUARD(false, #__VA_ARGS__,                                                         \
                      TELUV_COMPAT_DECOMPOSED(::Teluv::Compat::Outcome::Expectation, __VA_ARGS__))
// The expression is evaluated as a whole and compared with false. The text passed along is the
// expression as written, without a negation.
#define TELUV_CATCH_FALSE(fatal, ...)                                                              \
    TELUV_CATCH_GUARD(fatal, #__VA_ARGS__,                                                         \
                      TELUV_COMPAT_CHECK(TELUV_COMPAT_OUTCOME(fatal),                              \
                                         ::Teluv::Compat::Truth(#__VA_ARGS__, (__VA_ARGS__), false)))
#define REQUIRE_FALSE(...) TELUV_CATCH_FALSE(true, __VA_ARGS__)
#define CHECK_FALSE(...) TELUV_CATCH_FALSE(false, __VA_ARGS__)
// The value is computed and dropped, so a false result reports nothing. An exception is passed to
// RethrowOutcome from within the handler, while it is still the current one.
#define CHECK_NOFAIL(...)                                                                          \
    do                                                                                             \
    {                                                                                              \
        try                                                                                        \
        {                                                                                          \
            static_cast<void>(__VA_ARGS__);                                                        \
        }                                                                                          \
        catch (...)                                                                                \
        {                                                                                          \
            ::Teluv::CheckSupport::RethrowOutcome();                                               \
        }                                                                                          \
    } while (false)

// Mind the names: what Catch2 calls REQUIRE is TELUV_CHECK here, and Catch2's CHECK is
// TELUV_EXPECT. These macros have no TELUV_CATCH_GUARD around them, as exceptions are the very
// subject of the checks they forward to.
#define REQUIRE_THROWS(...) TELUV_CHECK_THROWS(__VA_ARGS__)
#define CHECK_THROWS(...) TELUV_EXPECT_THROWS(__VA_ARGS__)
// The type comes last and is variadic, so it may contain commas, as a template with two arguments
// does. A comma in the expression outside parentheses would end it early.
#define REQUIRE_THROWS_AS(expression, ...) TELUV_CHECK_THROWS_AS(expression, __VA_ARGS__)
#define CHECK_THROWS_AS(expression, ...) TELUV_EXPECT_THROWS_AS(expression, __VA_ARGS__)
#define REQUIRE_THROWS_WITH(expression, ...) TELUV_CHECK_THROWS_WITH(expression, __VA_ARGS__)
#define CHECK_THROWS_WITH(expression, ...) TELUV_EXPECT_THROWS_WITH(expression, __VA_ARGS__)
#define REQUIRE_NOTHROW(...) TELUV_CHECK_NOTHROW(__VA_ARGS__)
#define CHECK_NOTHROW(...) TELUV_EXPECT_NOTHROW(__VA_ARGS__)

// The guard covers evaluating the value, building the matcher and matching, so an exception from
// any of them is charged to this check with the value's text.
#define REQUIRE_THAT(value, ...)                                                                   \
    TELUV_CATCH_GUARD(true, #value, TELUV_CHECK_THAT(value, __VA_ARGS__))
#define CHECK_THAT(value, ...) TELUV_CATCH_GUARD(false, #value, TELUV_EXPECT_THAT(value, __VA_ARGS__))

// Checked by the compiler: a false condition stops the build instead of failing a case.
// STATIC_CHECK is therefore the same, as there is no run to continue.
#define STATIC_REQUIRE(...) static_assert(__VA_ARGS__, #__VA_ARGS__)
#define STATIC_CHECK(...) static_assert(__VA_ARGS__, #__VA_ARGS__)

#define INFO(...) TELUV_INFO(__VA_ARGS__)
#define UNSCOPED_INFO(...) TELUV_INFO(__VA_ARGS__)
#define CAPTURE(...) TELUV_CAPTURE(__VA_ARGS__)
// A warning fails nothing; its text is made, as Catch2 makes it, and dropped.
#define WARN(...) static_cast<void>((::Teluv::Detail::MessageBuilder() << __VA_ARGS__).Take())
// The arguments are discarded by the preprocessor, so nothing in them is evaluated and no success
// is recorded.
#define SUCCEED(...) static_cast<void>(0)
// The arguments follow a <<, so a message can be chained, as in FAIL("got " << n). The outer
// parentheses make Take apply to the finished chain rather than to its last operand.
#define FAIL(...)                                                                                  \
    ::Teluv::CheckSupport::Fail((::Teluv::Detail::MessageBuilder() << __VA_ARGS__).Take(),         \
                                TELUV_DETAIL_LOCATION(true))
// Builds its message as FAIL does, but calls Report with a non-fatal location in place of Fail
// with a fatal one.
#define FAIL_CHECK(...)                                                                            \
    ::Teluv::CheckSupport::Report((::Teluv::Detail::MessageBuilder() << __VA_ARGS__).Take(),       \
                                  TELUV_DETAIL_LOCATION(false))
