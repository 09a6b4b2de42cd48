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

#include <cstddef>
#include <cstdint>
#include <type_traits>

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
template <class C>
struct MaybeText
{
    bool present;
    Units<C> units;
};
template <class T>
MaybeText<TextCharacter<T>> TextOf(const T& value)
{
    using U = Plain<T>;
    if constexpr (std::is_pointer_v<U>)
    {
        if (value == nullptr)
        {
            return {false, {}};
        }
    }
    return {true, TextTraits<U>::View(value)};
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
    if (left.present && right.present)
    {
        return left.units.Compare(right.units);
    }
    return static_cast<int>(left.present) - static_cast<int>(right.present);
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

// ---- Where two long values differ ---------------------------------------------------------

// Texts or ranges this long are not written whole when they differ; the message shows
// where they first differ instead.
inline constexpr std::size_t kLongTextUnits = 64;
inline constexpr std::size_t kWindow = 16;

template <class C>
bool IsInsideCharacter(Units<C> text, std::size_t index)
{
    if (index == 0 || index >= text.size)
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
        return (unit & 0xFC00) == 0xDC00; // the second of a surrogate pair
    }
    else
    {
        return false;
    }
}

// A window of `text` around `index`, never splitting a character, with "..." where text
// was left out.
template <class Out, class C>
void AppendWindow(Out& out, Units<C> text, std::size_t index)
{
    std::size_t begin = index > kWindow ? index - kWindow : 0;
    while (IsInsideCharacter(text, begin))
    {
        --begin;
    }
    std::size_t end = index + kWindow < text.size ? index + kWindow : text.size;
    while (IsInsideCharacter(text, end))
    {
        ++end;
    }
    out += begin > 0 ? "..." : "";
    AppendQuotedUnits(out, text.Part(begin, end - begin), '"');
    out += end < text.size ? "..." : "";
}

template <class Out, class C>
void AppendTextDifference(Out& out, Units<C> a, Units<C> b)
{
    std::size_t index = 0;
    while (index < a.size && index < b.size && a[index] == b[index])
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
    AppendDecimal(out, a.size);
    out += " and ";
    AppendDecimal(out, b.size);
}

template <class T>
std::size_t RangeSize(const T& range)
{
    std::size_t size = 0;
    for (auto it = Begin(range), end = End(range); it != end; ++it)
    {
        ++size;
    }
    return size;
}

template <class Out, class Iterator, class Last>
void AppendElementWindow(Out& out, Iterator it, Last end, std::size_t index)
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

template <class Out, class A, class B>
void AppendRangeDifference(Out& out, const A& a, const B& b)
{
    auto left = Begin(a);
    auto right = Begin(b);
    const auto leftEnd = End(a);
    const auto rightEnd = End(b);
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
    AppendElementWindow(out, Begin(a), leftEnd, index);
    out += " vs ";
    AppendElementWindow(out, Begin(b), rightEnd, index);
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
template <Relation R, class Out, class A, class B>
void AppendOperands(Out& out, const A& a, const B& b)
{
    out += " (";
    if constexpr (R == Relation::Equal && kTextOfOneKind<A, B>)
    {
        const auto left = TextOf(a);
        const auto right = TextOf(b);
        if (left.present && right.present &&
            (left.units.size > kLongTextUnits || right.units.size > kLongTextUnits))
        {
            AppendTextDifference(out, left.units, right.units);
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
// What the expression does alone, the captured form does too: class operands keep their
// value category, so an operator taking only non-const or only rvalue operands is found;
// a comparison with a literal 0 (a pointer with 0 or NULL, an ordering from <=> with 0) is
// made with a literal 0; a comparison after a comparison (a < b == c) is applied to the
// truth of the first; the captured operand wins over a user's catch-all operator
// template. An expression that could not compile alone finds no operator of ours either,
// so its error names the line of the check.

// Numbers, enumerators, nullptr and empty tags are held by value. Binding a reference to a
// constant like std::is_same_v<A, B> would make the module define it, as a unique symbol
// (see TELUV_DETAIL_LOCAL), and a bit-field binds to no reference. Everything else is held
// by a reference of its own category, as it lives to the end of the check's full expression.
template <class T>
inline constexpr bool kByValue = std::is_arithmetic_v<T> || std::is_enum_v<T> ||
                                 std::is_null_pointer_v<T> ||
                                 (std::is_empty_v<T> &&
                                  std::is_trivially_copyable_v<T>); // std::nullopt and other tags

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

// GCC warns inside these tests as though they ran: that `0 == text` would pass a null
// pointer to std::string_view's constructor, when TELUV_CHECK_EQ(text, view) asks whether
// the view compares with a literal 0.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnonnull"
// Whether `a op b` compiles for operands of these types (references keep their category),
// and whether `a op 0` or `0 op b` does with a literal 0.
template <Relation R, class A, class B, class = void>
struct OperatorCompares : std::false_type
{
};
template <Relation R, class A, class = void>
struct ComparesWithZero : std::false_type
{
};
template <Relation R, class B, class = void>
struct ZeroCompares : std::false_type
{
};
#define TELUV_DETAIL_OPERATOR_COMPARES(relation, op)                                               \
    template <class A, class B>                                                                    \
    struct OperatorCompares<Relation::relation, A, B,                                              \
                            std::void_t<decltype(static_cast<bool>(std::declval<A>()               \
                                                                       op std::declval<B>()))>>    \
        : std::true_type                                                                           \
    {                                                                                              \
    };                                                                                             \
    template <class A>                                                                             \
    struct ComparesWithZero<Relation::relation, A,                                                 \
                            std::void_t<decltype(static_cast<bool>(std::declval<A>() op 0))>>      \
        : std::true_type                                                                           \
    {                                                                                              \
    };                                                                                             \
    template <class B>                                                                             \
    struct ZeroCompares<Relation::relation, B,                                                     \
                        std::void_t<decltype(static_cast<bool>(0 op std::declval<B>()))>>          \
        : std::true_type                                                                           \
    {                                                                                              \
    };                                                                                             \
    template <class A, class B>                                                                    \
    bool Apply(std::integral_constant<Relation, Relation::relation>, A&& a, B&& b)                 \
    {                                                                                              \
        return static_cast<bool>(static_cast<A&&>(a) op static_cast<B&&>(b));                      \
    }                                                                                              \
    template <class A>                                                                             \
    bool ApplyWithZero(std::integral_constant<Relation, Relation::relation>, A&& a)                \
    {                                                                                              \
        return static_cast<bool>(static_cast<A&&>(a) op 0);                                        \
    }                                                                                              \
    template <class B>                                                                             \
    bool ApplyZero(std::integral_constant<Relation, Relation::relation>, B&& b)                    \
    {                                                                                              \
        return static_cast<bool>(0 op static_cast<B&&>(b));                                        \
    }
TELUV_DETAIL_OPERATOR_COMPARES(Equal, ==)
TELUV_DETAIL_OPERATOR_COMPARES(NotEqual, !=)
TELUV_DETAIL_OPERATOR_COMPARES(Less, <)
TELUV_DETAIL_OPERATOR_COMPARES(LessEqual, <=)
TELUV_DETAIL_OPERATOR_COMPARES(Greater, >)
TELUV_DETAIL_OPERATOR_COMPARES(GreaterEqual, >=)
#undef TELUV_DETAIL_OPERATOR_COMPARES
#pragma GCC diagnostic pop

enum class Way
{
    None,
    Own,      // texts, numbers: Holds
    Operator, // the operands' own operator
    RightZero,
    LeftZero
};

// How the captured form compares A with B (reference types of the operands' categories).
template <Relation R, class A, class B>
constexpr Way WayOf()
{
    using PA = Plain<A>;
    using PB = Plain<B>;
    if constexpr (kTextOfOneKind<PA, PB> || kBothArithmetic<PA, PB>)
    {
        return Way::Own;
    }
    else if constexpr (OperatorCompares<R, A, B>::value)
    {
        return Way::Operator;
    }
    else if constexpr (std::is_integral_v<PB> && ComparesWithZero<R, A>::value)
    {
        return Way::RightZero;
    }
    else if constexpr (std::is_integral_v<PA> && ZeroCompares<R, B>::value)
    {
        return Way::LeftZero;
    }
    else
    {
        return Way::None;
    }
}

template <Relation R, class A, class B>
bool HoldsAsWritten(A&& a, B&& b)
{
    using Tag = std::integral_constant<Relation, R>;
    constexpr Way way = WayOf<R, A&&, B&&>();
    if constexpr (way == Way::Own)
    {
        return Holds<R>(a, b);
    }
    else if constexpr (way == Way::Operator)
    {
        return Apply(Tag(), static_cast<A&&>(a), static_cast<B&&>(b));
    }
    else if constexpr (way == Way::RightZero)
    {
        // The expression compiled with a literal 0 there, so it is 0.
        return b == 0 && ApplyWithZero(Tag(), static_cast<A&&>(a));
    }
    else
    {
        return a == 0 && ApplyZero(Tag(), static_cast<B&&>(b));
    }
}

// MayBeZero: a prvalue integer, which may be a literal 0 and so compare with a pointer.
template <class L, bool MayBeZero = false>
struct Operand;

// L and Rhs are references to the operands, or values (numbers, the truth of a comparison).
template <Relation R, class L, class Rhs>
struct Comparison
{
    bool holds;
    L left;
    Rhs right;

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
struct IsOperand : std::false_type
{
};
template <class L, bool MayBeZero>
struct IsOperand<Operand<L, MayBeZero>> : std::true_type
{
};
template <class T>
inline constexpr bool kMayBeZero = false;
template <class L>
inline constexpr bool kMayBeZero<Operand<L, true>> = true;

// An operand as it was captured: a value, or a reference of its own category.
template <class T>
using Captured = std::conditional_t<kByValue<Plain<T>>, Plain<T>, T&&>;

// The left operand, held as Captured says, or the value an operator computed from it.
template <class L, bool MayBeZero>
struct Operand
{
    L value;

    L&& Forward() { return static_cast<L&&>(value); }

    template <class U = L, std::enable_if_t<std::is_constructible_v<bool, U&&>, int> = 0>
    explicit operator bool()
    {
        return static_cast<bool>(Forward());
    }

    // An assignment at the top of a check is taken for a typo of ==, as the peers that take
    // a condition apart take it: deleted, so that the error is at the check's line.
    // Write it in parentheses, TELUV_CHECK((x = next())), to check what it gives.
#define TELUV_DETAIL_ASSIGNMENT(op)                                                                \
    template <class Rhs>                                                                           \
    void operator op(Rhs&&) = delete;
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

template <class T>
inline constexpr bool kCaptured = IsOperand<T>::value || IsComparison<T>::value;

// What an operator after the capture applies to: the operand's value, or the truth of a
// comparison (a < b == c compares the truth of a < b with c).
template <class L, bool MayBeZero>
L&& ValueOf(Operand<L, MayBeZero>& operand)
{
    return operand.Forward();
}
template <Relation R, class L, class Rhs>
bool ValueOf(const Comparison<R, L, Rhs>& comparison)
{
    return comparison.holds;
}

template <class C>
using ValueType = decltype(ValueOf(std::declval<C&>()));

// Operators applied to what was captured, giving a new operand. Their first parameter is an
// rvalue reference, so that they win over a user's catch-all
// `template <class T> bool operator==(const T&, const Value&)`, which binds the captured
// operand to a const lvalue reference.
#define TELUV_DETAIL_APPLIED(op)                                                                   \
    template <class C, class Rhs, std::enable_if_t<kCaptured<C>, int> = 0>                         \
    auto operator op(C&& captured, Rhs&& right)                                                    \
        ->Operand<decltype(std::declval<ValueType<C>>() op std::declval<Rhs&&>())>                 \
    {                                                                                              \
        return {ValueOf(captured) op static_cast<Rhs&&>(right)};                                   \
    }
TELUV_DETAIL_APPLIED(<<)
TELUV_DETAIL_APPLIED(>>)
TELUV_DETAIL_APPLIED(&)
TELUV_DETAIL_APPLIED(^)
TELUV_DETAIL_APPLIED(|)
#if defined(__cpp_impl_three_way_comparison)
TELUV_DETAIL_APPLIED(<=>)
#endif
#undef TELUV_DETAIL_APPLIED

// What a literal 0 or NULL converts to and an int variable does not. A right operand is
// taken so only where the comparison takes its 0 as a null pointer (a pointer, an ordering
// from <=>), as the expression alone compiles with nothing else there; elsewhere a number
// is taken as a number, and no 0 is converted (which -Wzero-as-null-pointer-constant
// would report).
struct NullPointerOnly;
using NullConstant = const NullPointerOnly*;

// The ways open to what was captured: the left one goes the way of a literal 0 only when
// it may be one, so that an int variable compared with a pointer finds no operator.
template <Way W, class C>
inline constexpr bool kOpenTo = W != Way::None && (W != Way::LeftZero || kMayBeZero<Plain<C>>);
template <Way W, class C>
inline constexpr bool kNotThroughZero = kOpenTo<W, C> && W != Way::RightZero;

// A comparison with what was captured. The right operand is captured as the left one is.
#define TELUV_DETAIL_DECOMPOSED_RELATION(op, relation)                                             \
    TELUV_DETAIL_TEMPLATE_IF((kCaptured<C> && !kByValue<Plain<Rhs>> &&                             \
                              kOpenTo<WayOf<Relation::relation, ValueType<C>, Rhs&&>(), C>),       \
                             class C, class Rhs)                                                   \
    Comparison<Relation::relation, ValueType<C>, Rhs&&> operator op(C&& captured, Rhs&& right)     \
    {                                                                                              \
        ValueType<C> left = ValueOf(captured);                                                     \
        return {HoldsAsWritten<Relation::relation>(static_cast<ValueType<C>&&>(left),              \
                                                   static_cast<Rhs&&>(right)),                     \
                static_cast<ValueType<C>&&>(left), static_cast<Rhs&&>(right)};                     \
    }                                                                                              \
    TELUV_DETAIL_TEMPLATE_IF((kCaptured<C> && kByValue<Rhs> &&                                     \
                              kNotThroughZero<WayOf<Relation::relation, ValueType<C>, Rhs>(), C>), \
                             class C, class Rhs)                                                   \
    Comparison<Relation::relation, ValueType<C>, Rhs> operator op(C&& captured, Rhs right)         \
    {                                                                                              \
        return {HoldsAsWritten<Relation::relation>(ValueOf(captured), right), ValueOf(captured),  \
                static_cast<Rhs&&>(right)};                                                        \
    }                                                                                              \
    TELUV_DETAIL_TEMPLATE_IF((kCaptured<C> &&                                                      \
                              WayOf<Relation::relation, ValueType<C>, int>() == Way::RightZero),   \
                             class C)                                                              \
    Comparison<Relation::relation, ValueType<C>, int> operator op(C&& captured, NullConstant)      \
    {                                                                                              \
        return {HoldsAsWritten<Relation::relation>(ValueOf(captured), 0), ValueOf(captured), 0};   \
    }
TELUV_DETAIL_DECOMPOSED_RELATION(==, Equal)
TELUV_DETAIL_DECOMPOSED_RELATION(!=, NotEqual)
TELUV_DETAIL_DECOMPOSED_RELATION(<, Less)
TELUV_DETAIL_DECOMPOSED_RELATION(<=, LessEqual)
TELUV_DETAIL_DECOMPOSED_RELATION(>, Greater)
TELUV_DETAIL_DECOMPOSED_RELATION(>=, GreaterEqual)
#undef TELUV_DETAIL_DECOMPOSED_RELATION

// g++ reports NULL passed to an integer parameter of a function (-Wconversion-null), not
// of a function template: of the overloads below, the one of NULL's type is a template, and
// the function in its place takes what no argument converts to.
using NullInteger = decltype(NULL);
enum class NoInteger
{
};
template <class T>
using UnlessNull = std::conditional_t<std::is_same_v<T, NullInteger>, NoInteger, T>;

// A prvalue of an integer type that literals have binds to one of the rvalue references
// below, which win over the template by value that it matches as well (a function over a
// template, the more specialised of two templates); an int variable (a bit-field too)
// binds to no int&&, and a variable of another type matches the template better than a
// conversion. So a literal 0 is told from an int variable with no conversion in the
// capture of an int, and no 0 is taken for a pointer (-Wzero-as-null-pointer-constant).
#define TELUV_DETAIL_INTEGER_PRVALUE(type)                                                         \
    Operand<UnlessNull<type>, true> operator<<(UnlessNull<type>&& value) const                     \
    {                                                                                              \
        return {value};                                                                            \
    }
struct Decomposer
{
    TELUV_DETAIL_TEMPLATE_IF(!kByValue<Plain<T>>, class T)
    Operand<T&&> operator<<(T&& value) const { return {static_cast<T&&>(value)}; }

    TELUV_DETAIL_TEMPLATE_IF(kByValue<T>, class T)
    Operand<T> operator<<(T value) const { return {value}; }

    TELUV_DETAIL_INTEGER_PRVALUE(int)
    TELUV_DETAIL_INTEGER_PRVALUE(long)
    TELUV_DETAIL_INTEGER_PRVALUE(long long)
    TELUV_DETAIL_INTEGER_PRVALUE(unsigned)
    TELUV_DETAIL_INTEGER_PRVALUE(unsigned long)
    TELUV_DETAIL_INTEGER_PRVALUE(unsigned long long)

    template <class = void>
    Operand<NullInteger, true> operator<<(NullInteger&& value) const
    {
        return {value};
    }
};
#undef TELUV_DETAIL_INTEGER_PRVALUE

// TELUV_CHECK_EQ(a, b) and its kin take both operands in one call, so that a literal 0 is
// told from an int variable on either side (see NullConstant). Each operand is held as
// the decomposition holds it, by value or by a reference of its own category.
template <Relation R, class A, class B>
inline constexpr bool kDirect =
    WayOf<R, A, B>() == Way::Own || WayOf<R, A, B>() == Way::Operator;

template <Relation R, class L, class Rhs, class A, class B>
Comparison<R, L, Rhs> Related(A&& a, B&& b)
{
    return {HoldsAsWritten<R>(static_cast<A&&>(a), static_cast<B&&>(b)), static_cast<A&&>(a),
            static_cast<B&&>(b)};
}

TELUV_DETAIL_TEMPLATE_IF((!kByValue<Plain<A>> && !kByValue<Plain<B>> && kDirect<R, A&&, B&&>),
                         Relation R, class A, class B)
Comparison<R, A&&, B&&> Relate(A&& a, B&& b)
{
    return Related<R, A&&, B&&>(static_cast<A&&>(a), static_cast<B&&>(b));
}
TELUV_DETAIL_TEMPLATE_IF((kByValue<A> && !kByValue<Plain<B>> && kDirect<R, A, B&&>), Relation R,
                         class A, class B)
Comparison<R, A, B&&> Relate(A a, B&& b)
{
    return Related<R, A, B&&>(static_cast<A&&>(a), static_cast<B&&>(b));
}
TELUV_DETAIL_TEMPLATE_IF((!kByValue<Plain<A>> && kByValue<B> && kDirect<R, A&&, B>), Relation R,
                         class A, class B)
Comparison<R, A&&, B> Relate(A&& a, B b)
{
    return Related<R, A&&, B>(static_cast<A&&>(a), static_cast<B&&>(b));
}
TELUV_DETAIL_TEMPLATE_IF((kByValue<A> && kByValue<B> && kDirect<R, A, B>), Relation R, class A,
                         class B)
Comparison<R, A, B> Relate(A a, B b)
{
    return Related<R, A, B>(static_cast<A&&>(a), static_cast<B&&>(b));
}
TELUV_DETAIL_TEMPLATE_IF((WayOf<R, int, Captured<B>>() == Way::LeftZero), Relation R, class B)
Comparison<R, int, Captured<B>> Relate(NullConstant, B&& b)
{
    return Related<R, int, Captured<B>>(0, static_cast<B&&>(b));
}
TELUV_DETAIL_TEMPLATE_IF((WayOf<R, Captured<A>, int>() == Way::RightZero), Relation R, class A)
Comparison<R, Captured<A>, int> Relate(A&& a, NullConstant)
{
    return Related<R, Captured<A>, int>(static_cast<A&&>(a), 0);
}

// "<expression> (<value>)", the value left out when it says no more than "false".
template <class Out, class T>
void DescribeValue(Out& out, const T& value)
{
    if constexpr (!std::is_same_v<Plain<T>, bool> && kPrintable<T>)
    {
        out += " (";
        AppendValue(out, value);
        out += ')';
    }
}

template <Relation R, class Out, class L, class Rhs>
void AppendOperandsOf(Out& out, const Comparison<R, L, Rhs>& comparison)
{
    AppendOperands<R>(out, static_cast<const Plain<L>&>(comparison.left),
                      static_cast<const Plain<Rhs>&>(comparison.right));
}

// Whether what was captured is a truth: a comparison, or a value that converts to bool.
template <class Result, class R = Plain<Result>>
inline constexpr bool kTruth = std::is_constructible_v<bool, Result>;
template <class Result, class L, bool MayBeZero>
inline constexpr bool kTruth<Result, Operand<L, MayBeZero>> = std::is_constructible_v<bool, L&&>;
template <class Result, Relation R, class L, class Rhs>
inline constexpr bool kTruth<Result, Comparison<R, L, Rhs>> = true;

// Whether the captured expression holds (or, with Negated, does not); when it fails, the
// pending failure is its values, after the check's text. A value that is no truth finds no
// Evaluate, so that its error is at the check.
TELUV_DETAIL_TEMPLATE_IF(kTruth<Result&&>, bool Negated, class Result)
bool Evaluate(Result&& result)
{
    using R = Plain<Result>;
    bool holds;
    if constexpr (IsComparison<R>::value)
    {
        holds = result.holds;
    }
    else if constexpr (IsOperand<R>::value)
    {
        holds = static_cast<bool>(result.Forward());
    }
    else
    {
        holds = static_cast<bool>(static_cast<Result&&>(result));
    }
    if (holds != Negated)
    {
        return CheckSupport::EndCheck(true);
    }
    PendingFailure& failure = StartFailure();
    failure.afterText = true;
    Text& out = failure.description;
    if constexpr (IsComparison<R>::value)
    {
        AppendOperandsOf(out, result);
    }
    else if constexpr (IsOperand<R>::value)
    {
        DescribeValue(out, result.value);
    }
    else
    {
        DescribeValue(out, result);
    }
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
    Text& out = StartFailure().description;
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

#include <Teluv/Checks/RelationMacros.h>
