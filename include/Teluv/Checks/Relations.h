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
#include <Teluv/Checks/Verify.h>
#include <kestova/utility/Unicode.h>

#include <cstddef>
#include <cstdint>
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

// Two numbers, converted as the comparison would convert them, but by a cast, so that a
// user's -Wconversion finds nothing here that it would not find in the expression. Equal
// floating-point values are told by <= and >=, which -Wfloat-equal leaves alone.
template <Relation R, class C>
constexpr bool ArithmeticHolds(C a, C b)
{
    switch (R)
    {
    case Relation::Equal:
        if constexpr (std::is_floating_point_v<C>)
        {
            return a <= b && a >= b;
        }
        else
        {
            return a == b;
        }
    case Relation::NotEqual:
        if constexpr (std::is_floating_point_v<C>)
        {
            return !(a <= b && a >= b);
        }
        else
        {
            return a != b;
        }
    case Relation::Less:
        return a < b;
    case Relation::LessEqual:
        return a <= b;
    case Relation::Greater:
        return a > b;
    default:
        return a >= b;
    }
}

template <class A, class B>
inline constexpr bool kBothArithmetic = std::is_arithmetic_v<A> && std::is_arithmetic_v<B>;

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
    else if constexpr (kBothArithmetic<A, B>)
    {
        using C = std::common_type_t<A, B>;
        return ArithmeticHolds<R>(static_cast<C>(a), static_cast<C>(b));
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

// Whether Holds<R> compiles for A and B: two texts, two numbers, or an operator whose
// result converts to bool. When it does not, the check evaluates its expression as written.
template <Relation R, class A, class B, class = void>
struct OperatorCompares : std::false_type
{
};
#define TELUV_DETAIL_OPERATOR_COMPARES(relation, op)                                               \
    template <class A, class B>                                                                    \
    struct OperatorCompares<Relation::relation, A, B,                                              \
                            std::void_t<decltype(static_cast<bool>(std::declval<const A&>()        \
                                                                       op std::declval<const B&>()))>> \
        : std::true_type                                                                           \
    {                                                                                              \
    };
TELUV_DETAIL_OPERATOR_COMPARES(Equal, ==)
TELUV_DETAIL_OPERATOR_COMPARES(NotEqual, !=)
TELUV_DETAIL_OPERATOR_COMPARES(Less, <)
TELUV_DETAIL_OPERATOR_COMPARES(LessEqual, <=)
TELUV_DETAIL_OPERATOR_COMPARES(Greater, >)
TELUV_DETAIL_OPERATOR_COMPARES(GreaterEqual, >=)
#undef TELUV_DETAIL_OPERATOR_COMPARES

template <Relation R, class A, class B>
inline constexpr bool kComparable = kTextOfOneKind<A, B> || kBothArithmetic<A, B> ||
                                    OperatorCompares<R, A, B>::value;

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

// ---- Taking TELUV_CHECK(expression) apart --------------------------------------------------
// `Decomposer() << a == b` groups as `(Decomposer() << a) == b`: the shift binds more
// tightly than every comparison, so the left operand is captured first and the comparison
// after it is ours. An operator of lower precedence (&, |, ^, &&, ||, ?:) meets the
// captured operand, which applies it to the value (&, |, ^) or converts to bool (the
// logical operators, which so keep their short circuit).
//
// Whatever the captured form cannot do as the expression would (a pointer compared with a
// literal 0, an ordering compared with 0, an operator that takes only non-const or only
// rvalue operands, a chain of comparisons) makes Undecomposed instead of an error; the check
// then evaluates the expression as written and shows its text alone. The form is chosen at
// compile time, so the expression is evaluated once either way.

// Numbers, enumerators, nullptr and empty tags are held by value. Binding a reference to a
// constant like std::is_same_v<A, B> would make the module define it, as a unique symbol
// (see TELUV_DETAIL_LOCAL). Everything else is held by reference, as it lives to the end of
// the check's full expression.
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

// An expression the captured form cannot evaluate: every operator after it gives it again.
// Never evaluated: the check evaluates the expression as written instead.
struct Undecomposed
{
#define TELUV_DETAIL_ABSORB(op)                                                                    \
    template <class Rhs>                                                                           \
    Undecomposed operator op(const Rhs&) &&                                                        \
    {                                                                                              \
        return {};                                                                                 \
    }
    TELUV_DETAIL_ABSORB(<<)
    TELUV_DETAIL_ABSORB(>>)
    TELUV_DETAIL_ABSORB(&)
    TELUV_DETAIL_ABSORB(^)
    TELUV_DETAIL_ABSORB(|)
#if defined(__cpp_impl_three_way_comparison)
    TELUV_DETAIL_ABSORB(<=>)
#endif
#undef TELUV_DETAIL_ABSORB
};

template <class L>
struct Operand;

template <class T>
struct IsOperand : std::false_type
{
};
template <class L>
struct IsOperand<Operand<L>> : std::true_type
{
};

template <Relation R, class L, class Rhs>
struct Comparison
{
    bool holds;
    Held<L> left;
    Held<Rhs> right;

    explicit operator bool() const noexcept { return holds; }
};

template <class T>
struct IsComparison : std::false_type
{
};
template <Relation R, class L, class Rhs>
struct IsComparison<Comparison<R, L, Rhs>> : std::true_type
{
};

template <class T>
inline constexpr bool kCapturedValue = IsOperand<T>::value || IsComparison<T>::value;
template <class T>
inline constexpr bool kCaptured = kCapturedValue<T> || std::is_same_v<T, Undecomposed>;

// Operators applied to what was captured: to the operand's value, or to the truth of a
// comparison. Their first parameter is an rvalue reference, so that they win over a
// user's catch-all `template <class T> bool operator==(const T&, const Value&)`, which
// binds the captured operand to a const lvalue reference.
template <class T>
decltype(auto) CapturedValue(const T& captured)
{
    if constexpr (IsOperand<T>::value)
    {
        return (captured.value);
    }
    else
    {
        return captured.holds;
    }
}

template <class T>
using CapturedType = decltype(CapturedValue(std::declval<const T&>()));

// The value of an operator applied to what was captured, or Undecomposed when that does not
// compile.
#define TELUV_DETAIL_APPLIED(name, op)                                                             \
    template <class L, class Rhs, class = void>                                                    \
    struct name                                                                                    \
    {                                                                                              \
        using Type = Undecomposed;                                                                 \
    };                                                                                             \
    template <class L, class Rhs>                                                                  \
    struct name<L, Rhs, std::void_t<decltype(std::declval<L>() op std::declval<const Rhs&>())>>    \
    {                                                                                              \
        using Type = Operand<decltype(std::declval<L>() op std::declval<const Rhs&>())>;          \
    };                                                                                             \
    TELUV_DETAIL_TEMPLATE_IF(kCapturedValue<Captured>, class Captured, class Rhs)                  \
    typename name<CapturedType<Captured>, Rhs>::Type operator op(Captured&& captured,              \
                                                                 const Rhs& right)                 \
    {                                                                                              \
        if constexpr (std::is_same_v<typename name<CapturedType<Captured>, Rhs>::Type,             \
                                     Undecomposed>)                                                \
        {                                                                                          \
            return {};                                                                             \
        }                                                                                          \
        else                                                                                       \
        {                                                                                          \
            return {CapturedValue(captured) op right};                                             \
        }                                                                                          \
    }
TELUV_DETAIL_APPLIED(ShiftLeftOf, <<)
TELUV_DETAIL_APPLIED(ShiftRightOf, >>)
TELUV_DETAIL_APPLIED(BitAndOf, &)
TELUV_DETAIL_APPLIED(BitXorOf, ^)
TELUV_DETAIL_APPLIED(BitOrOf, |)
#if defined(__cpp_impl_three_way_comparison)
TELUV_DETAIL_APPLIED(OrderOf, <=>)
#endif
#undef TELUV_DETAIL_APPLIED

// The logical operators stay the built-in ones, with their short circuit, wherever both
// sides convert to bool; these only stand in for them where a side does not, in an
// expression that then is evaluated as written.
template <class T>
inline constexpr bool kTestable = std::is_constructible_v<bool, const T&>;
#define TELUV_DETAIL_UNTESTABLE(op)                                                                \
    TELUV_DETAIL_TEMPLATE_IF((kCaptured<Captured> && !(kTestable<Captured> && kTestable<Rhs>)),    \
                             class Captured, class Rhs)                                            \
    Undecomposed operator op(Captured&&, const Rhs&)                                               \
    {                                                                                              \
        return {};                                                                                 \
    }
TELUV_DETAIL_UNTESTABLE(&&)
TELUV_DETAIL_UNTESTABLE(||)
#undef TELUV_DETAIL_UNTESTABLE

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

    // An assignment in a condition (`(x = next()) != 0` needs none of this) is left as written.
#define TELUV_DETAIL_ASSIGNMENT(op)                                                                \
    template <class Rhs>                                                                           \
    Undecomposed operator op(const Rhs&) const                                                     \
    {                                                                                              \
        return {};                                                                                 \
    }
    TELUV_DETAIL_ASSIGNMENT(=)
    TELUV_DETAIL_ASSIGNMENT(+=)
    TELUV_DETAIL_ASSIGNMENT(-=)
    TELUV_DETAIL_ASSIGNMENT(*=)
    TELUV_DETAIL_ASSIGNMENT(/=)
    TELUV_DETAIL_ASSIGNMENT(%=)
    TELUV_DETAIL_ASSIGNMENT(&=)
    TELUV_DETAIL_ASSIGNMENT(|=)
    TELUV_DETAIL_ASSIGNMENT(^=)
    TELUV_DETAIL_ASSIGNMENT(<<=)
    TELUV_DETAIL_ASSIGNMENT(>>=)
#undef TELUV_DETAIL_ASSIGNMENT
};

template <Relation R, class L, class Rhs>
using RelationResult =
    std::conditional_t<kComparable<R, Plain<L>, Rhs>, Comparison<R, Plain<L>, Rhs>, Undecomposed>;

template <Relation R, class L, class Rhs>
RelationResult<R, L, Rhs> Compare(Operand<L>& left, const Rhs& right)
{
    if constexpr (kComparable<R, Plain<L>, Rhs>)
    {
        return {Holds<R>(left.value, right), left.value, right};
    }
    else
    {
        return {};
    }
}

// A comparison with the captured operand; the right one is held as Held says. After a
// comparison, another one (a == b == c, which has no one meaning a reader would agree on)
// is left as written.
#define TELUV_DETAIL_DECOMPOSED_RELATION(op, relation)                                             \
    TELUV_DETAIL_TEMPLATE_IF(!kByValue<Rhs>, class L, class Rhs)                                   \
    RelationResult<Relation::relation, L, Rhs> operator op(Operand<L>&& left, const Rhs& right)    \
    {                                                                                              \
        return Compare<Relation::relation>(left, right);                                           \
    }                                                                                              \
    TELUV_DETAIL_TEMPLATE_IF(kByValue<Rhs>, class L, class Rhs)                                    \
    RelationResult<Relation::relation, L, Rhs> operator op(Operand<L>&& left, Rhs right)           \
    {                                                                                              \
        return Compare<Relation::relation>(left, right);                                           \
    }                                                                                              \
    TELUV_DETAIL_TEMPLATE_IF((IsComparison<Captured>::value ||                                     \
                              std::is_same_v<Captured, Undecomposed>),                             \
                             class Captured, class Rhs)                                            \
    Undecomposed operator op(Captured&&, const Rhs&)                                               \
    {                                                                                              \
        return {};                                                                                 \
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

template <class T>
inline constexpr bool kDecomposes = !std::is_same_v<Plain<T>, Undecomposed>;

// "<expression> (<value>)", the value left out when it says no more than "false".
template <class T>
void DescribeValue(std::string& out, const T& value)
{
    if constexpr (!std::is_same_v<Plain<T>, bool> && kPrintable<T>)
    {
        out += " (";
        AppendValue(out, value);
        out += ')';
    }
}

template <Relation R, class L, class Rhs>
void AppendOperandsOf(std::string& out, const Comparison<R, L, Rhs>& comparison)
{
    AppendOperands<R>(out, comparison.left, comparison.right);
}

// Whether the captured expression holds (or, with Negated, does not); when it fails, the
// pending failure is the expression's text and its values.
template <bool Negated, class Result>
bool Evaluate(const Result& result, const char* expression)
{
    if constexpr (!kDecomposes<Result>)
    {
        return false; // never chosen
    }
    else
    {
        bool holds;
        if constexpr (IsComparison<Result>::value)
        {
            holds = result.holds;
        }
        else if constexpr (IsOperand<Result>::value)
        {
            holds = static_cast<bool>(result.value);
        }
        else
        {
            holds = static_cast<bool>(result);
        }
        if (holds != Negated)
        {
            return true;
        }
        std::string& out = StartFailure().description;
        out += expression;
        if constexpr (IsComparison<Result>::value)
        {
            AppendOperandsOf(out, result);
        }
        else if constexpr (IsOperand<Result>::value)
        {
            DescribeValue(out, result.value);
        }
        else
        {
            DescribeValue(out, result);
        }
        return false;
    }
}

// The expression as written, when it could not be taken apart.
template <bool Negated>
bool EvaluatePlain(bool holds, const char* expression)
{
    if (holds != Negated)
    {
        return true;
    }
    StartFailure().description += expression;
    return false;
}

// ---- Pointer identity -------------------------------------------------------------------

template <class T>
const volatile void* AddressOf(T pointer)
{
    static_assert(std::is_pointer_v<T> || std::is_null_pointer_v<T>,
                  "TELUV_CHECK_SAME compares pointers");
    if constexpr (std::is_null_pointer_v<T>)
    {
        return nullptr;
    }
    else if constexpr (std::is_function_v<std::remove_pointer_t<T>>)
    {
        return reinterpret_cast<const volatile void*>(pointer);
    }
    else
    {
        return pointer;
    }
}

// Whether the two pointers hold one address (or, with Same false, two); text is compared
// as addresses here, and its messages show addresses.
template <bool Same, class A, class B>
bool Identical(const char* left, const char* right, A a, B b)
{
    const volatile void* const x = AddressOf(a);
    const volatile void* const y = AddressOf(b);
    if ((x == y) == Same)
    {
        return true;
    }
    std::string& out = StartFailure().description;
    out += left;
    out += Same ? " is the same pointer as " : " is not the same pointer as ";
    out += right;
    out += " (";
    AppendPointer(out, reinterpret_cast<std::uintptr_t>(x));
    out += " vs ";
    AppendPointer(out, reinterpret_cast<std::uintptr_t>(y));
    out += ')';
    return false;
}

} // namespace Detail
} // namespace Teluv

// True when the expression holds (false with `negated`), taken apart when it can be, as
// written otherwise; the text is the check's description.
#define TELUV_DETAIL_HOLDS(negated, text, ...)                                                     \
    (::Teluv::Detail::kDecomposes<decltype(::Teluv::Detail::Decomposer() << __VA_ARGS__)>          \
         ? ::Teluv::Detail::Evaluate<negated>(::Teluv::Detail::Decomposer() << __VA_ARGS__, text)  \
         : ::Teluv::Detail::EvaluatePlain<negated>((__VA_ARGS__) ? true : false, text))

// Under every comparison: `a symbol b`, taken apart as TELUV_CHECK takes it.
#define TELUV_DETAIL_RELATION(mode, a, symbol, b)                                                  \
    TELUV_DETAIL_VERIFY(mode, #a " " #symbol " " #b,                                               \
                        TELUV_DETAIL_HOLDS(false, #a " " #symbol " " #b, (a)symbol(b)))

#define TELUV_DETAIL_TRUE(mode, ...)                                                               \
    TELUV_DETAIL_VERIFY(mode, #__VA_ARGS__, TELUV_DETAIL_HOLDS(false, #__VA_ARGS__, __VA_ARGS__))
#define TELUV_DETAIL_FALSE(mode, ...)                                                              \
    TELUV_DETAIL_VERIFY(mode, "!(" #__VA_ARGS__ ")",                                               \
                        TELUV_DETAIL_HOLDS(true, "!(" #__VA_ARGS__ ")", __VA_ARGS__))

// Fails when the expression is false. A comparison shows both operands, "a == b (3 vs 4)";
// another value shows itself, "pointer (nullptr)"; a bool, && or || only the text. An
// expression the check cannot take apart is evaluated as written and shows its text.
#define TELUV_CHECK(...) TELUV_DETAIL_TRUE(TELUV_DETAIL_FATAL, __VA_ARGS__)
#define TELUV_EXPECT(...) TELUV_DETAIL_TRUE(TELUV_DETAIL_EXPECTATION, __VA_ARGS__)
// Fails when the expression is true: "!(a == b) (3 vs 3)".
#define TELUV_CHECK_FALSE(...) TELUV_DETAIL_FALSE(TELUV_DETAIL_FATAL, __VA_ARGS__)
#define TELUV_EXPECT_FALSE(...) TELUV_DETAIL_FALSE(TELUV_DETAIL_EXPECTATION, __VA_ARGS__)

// Compare two values, each evaluated once. The message is the comparison's text and both
// values, "a == b (3 vs 4)", or "(values not printable)".
#define TELUV_DETAIL_EQ(mode, a, b) TELUV_DETAIL_RELATION(mode, a, ==, b)
#define TELUV_DETAIL_NE(mode, a, b) TELUV_DETAIL_RELATION(mode, a, !=, b)
#define TELUV_DETAIL_LT(mode, a, b) TELUV_DETAIL_RELATION(mode, a, <, b)
#define TELUV_DETAIL_LE(mode, a, b) TELUV_DETAIL_RELATION(mode, a, <=, b)
#define TELUV_DETAIL_GT(mode, a, b) TELUV_DETAIL_RELATION(mode, a, >, b)
#define TELUV_DETAIL_GE(mode, a, b) TELUV_DETAIL_RELATION(mode, a, >=, b)
#define TELUV_CHECK_EQ(a, b) TELUV_DETAIL_EQ(TELUV_DETAIL_FATAL, a, b)
#define TELUV_CHECK_NE(a, b) TELUV_DETAIL_NE(TELUV_DETAIL_FATAL, a, b)
#define TELUV_CHECK_LT(a, b) TELUV_DETAIL_LT(TELUV_DETAIL_FATAL, a, b)
#define TELUV_CHECK_LE(a, b) TELUV_DETAIL_LE(TELUV_DETAIL_FATAL, a, b)
#define TELUV_CHECK_GT(a, b) TELUV_DETAIL_GT(TELUV_DETAIL_FATAL, a, b)
#define TELUV_CHECK_GE(a, b) TELUV_DETAIL_GE(TELUV_DETAIL_FATAL, a, b)
#define TELUV_EXPECT_EQ(a, b) TELUV_DETAIL_EQ(TELUV_DETAIL_EXPECTATION, a, b)
#define TELUV_EXPECT_NE(a, b) TELUV_DETAIL_NE(TELUV_DETAIL_EXPECTATION, a, b)
#define TELUV_EXPECT_LT(a, b) TELUV_DETAIL_LT(TELUV_DETAIL_EXPECTATION, a, b)
#define TELUV_EXPECT_LE(a, b) TELUV_DETAIL_LE(TELUV_DETAIL_EXPECTATION, a, b)
#define TELUV_EXPECT_GT(a, b) TELUV_DETAIL_GT(TELUV_DETAIL_EXPECTATION, a, b)
#define TELUV_EXPECT_GE(a, b) TELUV_DETAIL_GE(TELUV_DETAIL_EXPECTATION, a, b)

// Pointer identity, whatever the pointers point to: two C strings are the same only at one
// address (TELUV_CHECK_EQ compares their text).
#define TELUV_DETAIL_SAME(mode, a, b)                                                              \
    TELUV_DETAIL_VERIFY(mode, #a " is the same pointer as " #b,                                    \
                        ::Teluv::Detail::Identical<true>(#a, #b, (a), (b)))
#define TELUV_DETAIL_NOT_SAME(mode, a, b)                                                          \
    TELUV_DETAIL_VERIFY(mode, #a " is not the same pointer as " #b,                                \
                        ::Teluv::Detail::Identical<false>(#a, #b, (a), (b)))
#define TELUV_CHECK_SAME(a, b) TELUV_DETAIL_SAME(TELUV_DETAIL_FATAL, a, b)
#define TELUV_CHECK_NOT_SAME(a, b) TELUV_DETAIL_NOT_SAME(TELUV_DETAIL_FATAL, a, b)
#define TELUV_EXPECT_SAME(a, b) TELUV_DETAIL_SAME(TELUV_DETAIL_EXPECTATION, a, b)
#define TELUV_EXPECT_NOT_SAME(a, b) TELUV_DETAIL_NOT_SAME(TELUV_DETAIL_EXPECTATION, a, b)
