#pragma once

// Comparisons: TELUV_CHECK_EQ and its kin, and TELUV_CHECK(expression), which takes a
// comparison apart so that its message shows both operands. One relation macro lies under
// all of them and their TELUV_EXPECT twins.
//
// Integers compare by value whatever their signedness (-1 < 0u holds), text by its code
// units (two C strings as text, a null one equal only to another null one), everything
// else with its own operator.
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>
#include <kestova/utility/Unicode.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

enum class Relation
{
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual
};

template <class A, class B>
inline constexpr bool kTextOfOneKind =
    kIsText<A>&& kIsText<B>&& std::is_same_v<TextCharacter<A>, TextCharacter<B>>;

// The integers that compare by value.
template <class T>
inline constexpr bool kPlainInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !kIsCharacter<T>;

// Text as its code units, or nothing for a null pointer.
template <class T>
std::optional<std::basic_string_view<TextCharacter<T>>> TextOf(const T& value)
{
    using U = Plain<T>;
    if constexpr (std::is_pointer_v<U>)
    {
        if (value == nullptr)
        {
            return std::nullopt;
        }
    }
    return TextTraits<U>::View(value);
}

// Compared by hand: the standard comparisons of pairs and optionals go through an inline
// variable that would become a unique symbol (see TELUV_DETAIL_LOCAL).
template <Relation R>
constexpr bool OrderHolds(int order)
{
    switch (R)
    {
    case Relation::Equal:
        return order == 0;
    case Relation::NotEqual:
        return order != 0;
    case Relation::Less:
        return order < 0;
    case Relation::LessEqual:
        return order <= 0;
    case Relation::Greater:
        return order > 0;
    default:
        return order >= 0;
    }
}

template <class A, class B>
constexpr int IntegerOrder(A a, B b)
{
    if constexpr (std::is_signed_v<A> == std::is_signed_v<B>)
    {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    else if constexpr (std::is_signed_v<A>)
    {
        return a < 0 ? -1 : IntegerOrder(static_cast<std::make_unsigned_t<A>>(a), b);
    }
    else
    {
        return b < 0 ? 1 : IntegerOrder(a, static_cast<std::make_unsigned_t<B>>(b));
    }
}

template <class C>
constexpr auto CodeUnit(C character)
{
    return static_cast<std::make_unsigned_t<C>>(character);
}

// A null pointer is no text: equal only to another null pointer, ordered before all text.
template <class A, class B>
int TextOrder(const A& a, const B& b)
{
    const auto left = TextOf(a);
    const auto right = TextOf(b);
    if (left.has_value() && right.has_value())
    {
        return left->compare(*right);
    }
    return static_cast<int>(left.has_value()) - static_cast<int>(right.has_value());
}

template <Relation R, class A, class B>
bool Holds(const A& a, const B& b)
{
    if constexpr (kTextOfOneKind<A, B>)
    {
        return OrderHolds<R>(TextOrder(a, b));
    }
    else if constexpr (kPlainInteger<A> && kPlainInteger<B>)
    {
        return OrderHolds<R>(IntegerOrder(a, b));
    }
    else if constexpr (kIsCharacter<A> && kIsCharacter<B> && !std::is_same_v<A, B>)
    {
        // Characters of two kinds compare as the code units they hold.
        return OrderHolds<R>(IntegerOrder(CodeUnit(a), CodeUnit(b)));
    }
    else if constexpr (R == Relation::Equal)
    {
        return static_cast<bool>(a == b);
    }
    else if constexpr (R == Relation::NotEqual)
    {
        return static_cast<bool>(a != b);
    }
    else if constexpr (R == Relation::Less)
    {
        return static_cast<bool>(a < b);
    }
    else if constexpr (R == Relation::LessEqual)
    {
        return static_cast<bool>(a <= b);
    }
    else if constexpr (R == Relation::Greater)
    {
        return static_cast<bool>(a > b);
    }
    else
    {
        return static_cast<bool>(a >= b);
    }
}

// ---- Where two long values differ ---------------------------------------------------------

// Texts or ranges this long are not written whole when they differ; the message shows
// where they first differ instead.
inline constexpr std::size_t kLongTextUnits = 64;
inline constexpr std::size_t kWindow = 16;

template <class C>
bool IsInsideCharacter(std::basic_string_view<C> text, std::size_t index)
{
    if (index == 0 || index >= text.size())
    {
        return false;
    }
    const auto unit = static_cast<char32_t>(text[index]);
    if constexpr (sizeof(C) == 1)
    {
        return (unit & 0xC0) == 0x80;
    }
    else if constexpr (sizeof(C) == 2)
    {
        return kestova::unicode::IsLowSurrogate(unit);
    }
    else
    {
        return false;
    }
}

// A window of `text` around `index`, never splitting a character, with "..." where text
// was left out.
template <class C>
void AppendWindow(std::string& out, std::basic_string_view<C> text, std::size_t index)
{
    std::size_t begin = index > kWindow ? index - kWindow : 0;
    while (IsInsideCharacter(text, begin))
    {
        --begin;
    }
    std::size_t end = index + kWindow < text.size() ? index + kWindow : text.size();
    while (IsInsideCharacter(text, end))
    {
        ++end;
    }
    out += begin > 0 ? "..." : "";
    AppendQuotedUnits(out, text.substr(begin, end - begin), '"');
    out += end < text.size() ? "..." : "";
}

template <class C>
void AppendTextDifference(std::string& out, std::basic_string_view<C> a,
                          std::basic_string_view<C> b)
{
    std::size_t index = 0;
    while (index < a.size() && index < b.size() && a[index] == b[index])
    {
        ++index;
    }
    out += "first difference at index ";
    AppendDecimal(out, index);
    out += ": ";
    AppendWindow(out, a, index);
    out += " vs ";
    AppendWindow(out, b, index);
    out += "; sizes ";
    AppendDecimal(out, a.size());
    out += " and ";
    AppendDecimal(out, b.size());
}

template <class T>
std::size_t RangeSize(const T& range)
{
    std::size_t size = 0;
    for (auto it = std::begin(range), end = std::end(range); it != end; ++it)
    {
        ++size;
    }
    return size;
}

template <class Iterator, class End>
void AppendElementWindow(std::string& out, Iterator it, End end, std::size_t index)
{
    const std::size_t first = index > 2 ? index - 2 : 0;
    out += '{';
    out += first > 0 ? "..., " : "";
    std::size_t position = 0;
    for (; it != end && position < index + 3; ++it, ++position)
    {
        if (position >= first)
        {
            out += position == first ? "" : ", ";
            AppendValue(out, *it);
        }
    }
    out += it != end ? ", ...}" : "}";
}

template <class A, class B>
void AppendRangeDifference(std::string& out, const A& a, const B& b)
{
    auto left = std::begin(a);
    auto right = std::begin(b);
    const auto leftEnd = std::end(a);
    const auto rightEnd = std::end(b);
    std::size_t index = 0;
    while (left != leftEnd && right != rightEnd && Holds<Relation::Equal>(*left, *right))
    {
        ++left;
        ++right;
        ++index;
    }
    out += "first difference at index ";
    AppendDecimal(out, index);
    out += ": ";
    AppendElementWindow(out, std::begin(a), leftEnd, index);
    out += " vs ";
    AppendElementWindow(out, std::begin(b), rightEnd, index);
    out += "; sizes ";
    AppendDecimal(out, RangeSize(a));
    out += " and ";
    AppendDecimal(out, RangeSize(b));
}

template <class A, class B, class = void>
struct ElementsCompare : std::false_type
{
};
template <class A, class B>
struct ElementsCompare<A, B,
                       std::void_t<decltype(Holds<Relation::Equal>(
                           std::declval<RangeElement<A>>(), std::declval<RangeElement<B>>()))>>
    : std::true_type
{
};

// The values of a failed relation, in brackets after its text: both whole when they are
// short, or where they first differ when two long texts or ranges are not equal.
template <Relation R, class A, class B>
void AppendOperands(std::string& out, const A& a, const B& b)
{
    out += " (";
    if constexpr (R == Relation::Equal && kTextOfOneKind<A, B>)
    {
        const auto left = TextOf(a);
        const auto right = TextOf(b);
        if (left.has_value() && right.has_value() &&
            (left->size() > kLongTextUnits || right->size() > kLongTextUnits))
        {
            AppendTextDifference(out, *left, *right);
            out += ')';
            return;
        }
    }
    else if constexpr (R == Relation::Equal && FormOf<A>() == Form::Range &&
                       FormOf<B>() == Form::Range)
    {
        if constexpr (ElementsCompare<A, B>::value)
        {
            if (RangeSize(a) > kShownElements || RangeSize(b) > kShownElements)
            {
                AppendRangeDifference(out, a, b);
                out += ')';
                return;
            }
        }
    }
    if constexpr (!kPrintable<A> && !kPrintable<B>)
    {
        out += "values not printable";
    }
    else
    {
        AppendOperand(out, a);
        out += " vs ";
        AppendOperand(out, b);
    }
    out += ')';
}

template <Relation R, class A, class B>
void ReportRelation(const char* expression, const A& a, const B& b, const Location& where)
{
    std::string description = expression;
    AppendOperands<R>(description, a, b);
    Report(description, where);
}

// ---- Taking TELUV_CHECK(expression) apart --------------------------------------------------
// `Decomposer() << a == b` groups as `(Decomposer() << a) == b`: the shift binds more
// tightly than every comparison, so the left operand is captured first and the comparison
// after it is ours. An operator of lower precedence (&, |, ^, &&, ||, ?:) meets the
// captured operand, which applies it to the value (&, |, ^) or converts to bool (the
// logical operators, which so keep their short circuit).

// Numbers, enumerators, nullptr and empty tags are held by value. Binding a reference to a constant
// like std::is_same_v<A, B> would make the module define it, as a unique symbol (see
// TELUV_DETAIL_LOCAL). Everything else is held by reference, as it lives to the end of the
// check's full expression.
template <class T>
inline constexpr bool kByValue = std::is_arithmetic_v<T> || std::is_enum_v<T> ||
                                 std::is_null_pointer_v<T> ||
                                 (std::is_empty_v<T> &&
                                  std::is_trivially_copyable_v<T>); // std::nullopt and other tags

template <class T>
using Held = std::conditional_t<kByValue<T>, T, const T&>;

// A template that takes part in overloading only when `condition` holds: in C++20 through a
// constraint, whose satisfaction the compiler remembers from check to check, in C++17
// through a default template argument.
#if defined(__cpp_concepts)
#define TELUV_DETAIL_TEMPLATE_IF(condition, ...)                                                   \
    template <__VA_ARGS__>                                                                         \
    requires(condition)
#else
#define TELUV_DETAIL_TEMPLATE_IF(condition, ...)                                                   \
    template <__VA_ARGS__, std::enable_if_t<(condition), int> = 0>
#endif

// The operators are members, so that a check's operators are looked up among a few
// members rather than among every operator of the namespace.

// Operators of lower precedence than a comparison meet its result: the bitwise ones are
// applied to the truth of it, a chain like a == b == c (which has no one meaning a reader
// would agree on) does not compile.
#define TELUV_DETAIL_AFTER_COMPARISON(op)                                                          \
    template <class Other>                                                                         \
    auto operator op(const Other& other) const->Operand<decltype(holds op other)>                  \
    {                                                                                              \
        return {holds op other};                                                                   \
    }
#define TELUV_DETAIL_COMPARISON_CHAIN(op)                                                          \
    template <class Other>                                                                         \
    bool operator op(const Other&) const                                                           \
    {                                                                                              \
        static_assert(sizeof(Other) == 0, "a chained comparison needs parentheses");               \
        return false;                                                                              \
    }

template <class L>
struct Operand;

template <Relation R, class L, class Rhs>
struct Comparison
{
    bool holds;
    Held<L> left;
    Held<Rhs> right;

    explicit operator bool() const noexcept { return holds; }

    TELUV_DETAIL_AFTER_COMPARISON(&)
    TELUV_DETAIL_AFTER_COMPARISON(^)
    TELUV_DETAIL_AFTER_COMPARISON(|)
    TELUV_DETAIL_COMPARISON_CHAIN(==)
    TELUV_DETAIL_COMPARISON_CHAIN(!=)
    TELUV_DETAIL_COMPARISON_CHAIN(<)
    TELUV_DETAIL_COMPARISON_CHAIN(<=)
    TELUV_DETAIL_COMPARISON_CHAIN(>)
    TELUV_DETAIL_COMPARISON_CHAIN(>=)
};

#undef TELUV_DETAIL_AFTER_COMPARISON
#undef TELUV_DETAIL_COMPARISON_CHAIN

// Operators between the shift and the comparisons in precedence, and the bitwise ones
// below them, are applied as written; the result is a new operand.
#define TELUV_DETAIL_DECOMPOSED_OPERATOR(op)                                                       \
    template <class Rhs>                                                                           \
    auto operator op(const Rhs& right) const->Operand<decltype(value op right)>                    \
    {                                                                                              \
        return {value op right};                                                                   \
    }

// The left operand, held as Held<T> says, or by value when it was computed here.
template <class L>
struct Operand
{
    L value;

    template <class U = L, std::enable_if_t<std::is_constructible_v<bool, const U&>, int> = 0>
    explicit operator bool() const
    {
        return static_cast<bool>(value);
    }

    TELUV_DETAIL_DECOMPOSED_OPERATOR(<<)
    TELUV_DETAIL_DECOMPOSED_OPERATOR(>>)
    TELUV_DETAIL_DECOMPOSED_OPERATOR(&)
    TELUV_DETAIL_DECOMPOSED_OPERATOR(^)
    TELUV_DETAIL_DECOMPOSED_OPERATOR(|)
};

#undef TELUV_DETAIL_DECOMPOSED_OPERATOR

// A comparison with the left operand, taken by value (it is small) so that no check needs
// an address for it; the right one is held as Held says.
#define TELUV_DETAIL_DECOMPOSED_RELATION(op, relation)                                             \
    TELUV_DETAIL_TEMPLATE_IF(!kByValue<Rhs>, class L, class Rhs)                                   \
    Comparison<Relation::relation, Plain<L>, Rhs> operator op(Operand<L> left, const Rhs& right)   \
    {                                                                                              \
        return {Holds<Relation::relation>(left.value, right), left.value, right};                  \
    }                                                                                              \
    TELUV_DETAIL_TEMPLATE_IF(kByValue<Rhs>, class L, class Rhs)                                    \
    Comparison<Relation::relation, Plain<L>, Rhs> operator op(Operand<L> left, Rhs right)          \
    {                                                                                              \
        return {Holds<Relation::relation>(left.value, right), left.value, right};                  \
    }
TELUV_DETAIL_DECOMPOSED_RELATION(==, Equal)
TELUV_DETAIL_DECOMPOSED_RELATION(!=, NotEqual)
TELUV_DETAIL_DECOMPOSED_RELATION(<, Less)
TELUV_DETAIL_DECOMPOSED_RELATION(<=, LessEqual)
TELUV_DETAIL_DECOMPOSED_RELATION(>, Greater)
TELUV_DETAIL_DECOMPOSED_RELATION(>=, GreaterEqual)
#undef TELUV_DETAIL_DECOMPOSED_RELATION

struct Decomposer
{
    TELUV_DETAIL_TEMPLATE_IF(!kByValue<T>, class T)
    Operand<const T&> operator<<(const T& value) const { return {value}; }

    TELUV_DETAIL_TEMPLATE_IF(kByValue<T>, class T)
    Operand<T> operator<<(T value) const { return {value}; }
};

// A value on its own, or what && and || made: true or not, and the value when it says more
// than "false".
template <class T>
void ReportValue(const char* expression, const T& value, const Location& where)
{
    std::string description = expression;
    if constexpr (!std::is_same_v<Plain<T>, bool> && kPrintable<T>)
    {
        description += " (";
        AppendValue(description, value);
        description += ')';
    }
    Report(description, where);
}

template <class T>
struct IsComparison : std::false_type
{
};
template <Relation R, class L, class Rhs>
struct IsComparison<Comparison<R, L, Rhs>> : std::true_type
{
};
template <class T>
struct IsOperand : std::false_type
{
};
template <class L>
struct IsOperand<Operand<L>> : std::true_type
{
};

template <Relation R, class L, class Rhs>
void ReportComparison(const Comparison<R, L, Rhs>& comparison, const char* expression,
                      const Location& where)
{
    ReportRelation<R>(expression, comparison.left, comparison.right, where);
}

// One template for every result, so that a check is no contest between overloads: a
// comparison, an operand on its own, or what && and || made.
template <class Result>
void CheckDecomposed(const Result& result, const char* expression, const Location& where)
{
    if constexpr (IsComparison<Result>::value)
    {
        if (!result.holds)
        {
            ReportComparison(result, expression, where);
        }
    }
    else if constexpr (IsOperand<Result>::value)
    {
        if (!static_cast<bool>(result.value))
        {
            ReportValue(expression, result.value, where);
        }
    }
    else if (!static_cast<bool>(result))
    {
        ReportValue(expression, result, where);
    }
}

} // namespace Detail
} // namespace Teluv

// Clang would warn that the shift binds more tightly than the comparison after it, which
// is what the decomposition counts on.
#if defined(__clang__)
#define TELUV_DETAIL_DECOMPOSITION_BEGIN                                                           \
    _Pragma("clang diagnostic push")                                                               \
        _Pragma("clang diagnostic ignored \"-Woverloaded-shift-op-parentheses\"")
#define TELUV_DETAIL_DECOMPOSITION_END _Pragma("clang diagnostic pop")
#else
#define TELUV_DETAIL_DECOMPOSITION_BEGIN
#define TELUV_DETAIL_DECOMPOSITION_END
#endif

// Under every comparison: `a symbol b`, taken apart as TELUV_CHECK takes it.
#define TELUV_DETAIL_RELATION(fatal, a, symbol, b)                                                 \
    TELUV_DETAIL_DECOMPOSITION_BEGIN ::Teluv::Detail::CheckDecomposed(                             \
        ::Teluv::Detail::Decomposer() << (a)symbol(b), #a " " #symbol " " #b,                      \
        TELUV_DETAIL_LOCATION(fatal)) TELUV_DETAIL_DECOMPOSITION_END

#define TELUV_DETAIL_DECOMPOSE(fatal, ...)                                                         \
    TELUV_DETAIL_DECOMPOSITION_BEGIN ::Teluv::Detail::CheckDecomposed(                             \
        ::Teluv::Detail::Decomposer() << __VA_ARGS__, #__VA_ARGS__, TELUV_DETAIL_LOCATION(fatal))  \
        TELUV_DETAIL_DECOMPOSITION_END

// Fails when the expression is false. A comparison shows both operands, "a == b (3 vs 4)";
// another value shows itself, "pointer (nullptr)"; a bool, && or || only the text.
#define TELUV_CHECK(...) TELUV_DETAIL_DECOMPOSE(true, __VA_ARGS__)
#define TELUV_EXPECT(...) TELUV_DETAIL_DECOMPOSE(false, __VA_ARGS__)

// Compare two values, each evaluated once. The message is the comparison's text and both
// values, "a == b (3 vs 4)", or "(values not printable)".
#define TELUV_CHECK_EQ(a, b) TELUV_DETAIL_RELATION(true, a, ==, b)
#define TELUV_CHECK_NE(a, b) TELUV_DETAIL_RELATION(true, a, !=, b)
#define TELUV_CHECK_LT(a, b) TELUV_DETAIL_RELATION(true, a, <, b)
#define TELUV_CHECK_LE(a, b) TELUV_DETAIL_RELATION(true, a, <=, b)
#define TELUV_CHECK_GT(a, b) TELUV_DETAIL_RELATION(true, a, >, b)
#define TELUV_CHECK_GE(a, b) TELUV_DETAIL_RELATION(true, a, >=, b)
#define TELUV_EXPECT_EQ(a, b) TELUV_DETAIL_RELATION(false, a, ==, b)
#define TELUV_EXPECT_NE(a, b) TELUV_DETAIL_RELATION(false, a, !=, b)
#define TELUV_EXPECT_LT(a, b) TELUV_DETAIL_RELATION(false, a, <, b)
#define TELUV_EXPECT_LE(a, b) TELUV_DETAIL_RELATION(false, a, <=, b)
#define TELUV_EXPECT_GT(a, b) TELUV_DETAIL_RELATION(false, a, >, b)
#define TELUV_EXPECT_GE(a, b) TELUV_DETAIL_RELATION(false, a, >=, b)
