#pragma once

// A system header, as the tool's own header is where it is installed: GCC then names the
// line of the user's check, not this header's, for an error in a check's macro, and what
// the templates here do with the user's operands warns only where the tool's would. This
// project's own builds of the headers leave it out (TELUV_DETAIL_COMPAT_WARNINGS), to see
// their warnings.
#if defined(__GNUC__) && !defined(TELUV_DETAIL_COMPAT_WARNINGS)
#pragma GCC system_header
#endif

// What the compatibility headers share: registering cases under names known only as text
// (a peer's suite and case names), the check that takes a streamed message after it, the
// sections that also carry generated values, and the ULP distance the matchers use. Not
// for direct use; include <Teluv/compat/gtest.h>, <Teluv/compat/catch2.h> or
// <Teluv/compat/doctest.h>.
//
// One rule maps a peer's names to Teluv paths: a name keeps its text, except that every
// full stop ('.'), which separates the names of a Teluv path, becomes an underscore ('_').
// The name as the peer spells it stays the function named in every failure line.
#include <Teluv/Checks.h>
#include <Teluv/Registration.h>
#include <Teluv/TestFailure.h>
#include <Teluv/TestRegistry.h>
#include <Teluv/TestSuite.h>
#include <kestova/utility/StringConversion.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Teluv
{
// The base of the tools' Approx classes, which user code holds and derives from: of
// default visibility, as those are. Nothing in it is static.
namespace CompatShared
{

// `value` within `margin`, or within `epsilon` times `scale` plus a magnitude: that of
// the value, or with `useLarger` the larger of the two; `strict` makes the second bound
// exclusive.
class Approx
{
public:
    Approx(double value, double epsilon, double margin, double scale, bool useLarger, bool strict)
        : mValue(value), mEpsilon(epsilon), mMargin(margin), mScale(scale),
          mUseLarger(useLarger), mStrict(strict)
    {
    }

    bool Equals(double other) const
    {
        const double difference = other > mValue ? other - mValue : mValue - other;
        if (difference <= mMargin)
        {
            return true;
        }
        double magnitude = mValue < 0 ? -mValue : mValue;
        if (mUseLarger)
        {
            const double otherMagnitude = other < 0 ? -other : other;
            magnitude = otherMagnitude > magnitude ? otherMagnitude : magnitude;
        }
        const double bound = mEpsilon * (mScale + magnitude);
        return mStrict ? difference < bound : difference <= bound;
    }

    double Value() const { return mValue; }

protected:
    double mValue;
    double mEpsilon;
    double mMargin;
    double mScale;
    bool mUseLarger;
    bool mStrict;
};

// What the tools' Approx classes have alike: a copy for another value, the settings that
// return the object for chaining, and the comparisons with any arithmetic value.
template <class Derived>
class ApproxForm : public Approx
{
public:
    using Approx::Approx;

    template <class T>
    Derived operator()(T value) const
    {
        Derived copy(static_cast<const Derived&>(*this));
        copy.mValue = static_cast<double>(value);
        return copy;
    }
    template <class T>
    Derived& epsilon(T value)
    {
        mEpsilon = static_cast<double>(value);
        return static_cast<Derived&>(*this);
    }
    template <class T>
    Derived& scale(T value)
    {
        mScale = static_cast<double>(value);
        return static_cast<Derived&>(*this);
    }

    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend bool operator==(const T& value, const Derived& approx)
    {
        return approx.Equals(static_cast<double>(value));
    }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend bool operator==(const Derived& approx, const T& value)
    {
        return approx.Equals(static_cast<double>(value));
    }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend bool operator!=(const T& value, const Derived& approx)
    {
        return !approx.Equals(static_cast<double>(value));
    }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend bool operator!=(const Derived& approx, const T& value)
    {
        return !approx.Equals(static_cast<double>(value));
    }
};

} // namespace CompatShared

namespace TELUV_DETAIL_LOCAL Compat
{

using CheckSupport::CaseEntry;
using CheckSupport::CaseInfo;
using CheckSupport::CaseKind;
using CheckSupport::CaseRun;
using CheckSupport::Location;

// ---- Names ----------------------------------------------------------------------------

inline std::string PathName(std::string_view name)
{
    std::string path(name);
    for (char& c : path)
    {
        c = c == '.' ? '_' : c;
    }
    return path;
}

constexpr std::uint64_t HashText(const char* text, std::uint64_t hash = 14695981039346656037ull)
{
    for (; *text != '\0'; ++text)
    {
        hash = (hash ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
    }
    return hash;
}

constexpr bool StartsWith(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix)
    {
        if (*text != *prefix)
        {
            return false;
        }
    }
    return true;
}

inline std::string Decimal(std::size_t value)
{
    std::string text;
    Detail::AppendDecimal(text, value);
    return text;
}

// The index-th type of a list as the preprocessor wrote it, split at top-level commas.
inline std::string TypeName(std::string_view types, std::size_t index)
{
    std::string name;
    int depth = 0;
    std::size_t at = 0;
    for (const char c : types)
    {
        depth += (c == '<' || c == '(') ? 1 : (c == '>' || c == ')') ? -1 : 0;
        if (c == ',' && depth == 0)
        {
            ++at;
        }
        else if (at == index && !(c == ' ' && name.empty()))
        {
            name += c;
        }
    }
    while (!name.empty() && name.back() == ' ')
    {
        name.pop_back();
    }
    return name;
}

// ---- Registration ---------------------------------------------------------------------

// Adds cases when the suite is made, after every static initialiser has run: for cases
// that depend on declarations in any order (a parameterised pattern and its instantiation).
using CaseProvider = void (*)(std::vector<CaseEntry>& out);

// A top-level suite named by text, one per name in a module: every declaration of the
// name's hash adds to the same suite, in whatever file of the module it is written.
template <std::uint64_t Hash>
class NamedSuite
{
public:
    static NamedSuite& Get(std::string_view name)
    {
        static NamedSuite suite(name);
        return suite;
    }

    void Add(CaseEntry entry) { mEntries.push_back(std::move(entry)); }
    void AddProvider(CaseProvider provider) { mProviders.push_back(provider); }

    NamedSuite(const NamedSuite&) = delete;
    NamedSuite& operator=(const NamedSuite&) = delete;

private:
    explicit NamedSuite(std::string_view name)
        : mName(PathName(name)), mPath(kestova::utility::UTF8ToUTF16(mName))
    {
        TestRegistry::RegisterTest(mPath, &Make);
    }
    ~NamedSuite() { TestRegistry::UnregisterTest(mPath, &Make); }

    static Test* Make()
    {
        const NamedSuite& self = Get({});
        std::vector<CaseEntry> entries = self.mEntries;
        for (const CaseProvider provider : self.mProviders)
        {
            provider(entries);
        }
        auto* suite = new TestSuite(self.mName);
        std::unique_ptr<Test> owner(suite);
        for (const CaseEntry& entry : entries)
        {
            // AddTest leaves the test with the caller when it cannot take it.
            std::unique_ptr<Test> test(CheckSupport::MakeCase(entry));
            suite->AddTest(test.get());
            test.release();
        }
        return owner.release();
    }

    std::string mName;
    UTF16String mPath;
    std::vector<CaseEntry> mEntries;
    std::vector<CaseProvider> mProviders;
};

template <std::uint64_t Hash>
void AddToSuite(std::string_view suite, CaseEntry entry)
{
    NamedSuite<Hash>::Get(suite).Add(std::move(entry));
}

// Cases outside every suite: each a top-level test of its own, `Declaration` giving
// kCount and Entry(index) as the native declarations do.
template <class Declaration>
using TopLevelCases = Detail::Registration<Detail::TopLevelKey, Declaration>;

// ---- Checks with a message after them -------------------------------------------------

// What a check found: nothing to say when it held, its description when it failed.
struct Result
{
    bool holds = true;
    std::string description;

    explicit operator bool() const noexcept { return holds; }
};

inline Result Failed(std::string description)
{
    return Result{false, std::move(description)};
}

enum class Outcome
{
    Expectation,
    Fatal,
    Skip
};

// Made when a check failed; takes `<< context` like a stream and reports when the full
// expression ends: an expectation is recorded, a fatal check or a skip throws.
class Failure
{
public:
    Failure(std::string description, Location where, Outcome outcome)
        : mDescription(std::move(description)), mWhere(where), mOutcome(outcome),
          mExceptions(std::uncaught_exceptions())
    {
    }
    Failure(const Result& result, Location where, Outcome outcome)
        : Failure(result.description, where, outcome)
    {
    }
    Failure(const Failure&) = delete;
    Failure& operator=(const Failure&) = delete;

    template <class T>
    Failure& operator<<(const T& value)
    {
        mMessage << value;
        return *this;
    }

    // Throws on purpose: a fatal check ends the case from where it is written.
    ~Failure() noexcept(false)
    {
        if (std::uncaught_exceptions() > mExceptions)
        {
            return; // the message's own expression threw; that is the outcome
        }
        std::string message = mMessage.Take();
        if (mOutcome == Outcome::Skip)
        {
            throw TestSkipped(kestova::utility::UTF8ToUTF16(message));
        }
        std::string text = std::move(mDescription);
        if (!message.empty())
        {
            text += text.empty() ? "" : ": ";
            text += message;
        }
        if (mOutcome == Outcome::Fatal)
        {
            CheckSupport::Fail(text, mWhere);
        }
        CheckSupport::Report(text, mWhere);
    }

private:
    std::string mDescription;
    Location mWhere;
    Outcome mOutcome;
    int mExceptions;
    Detail::MessageBuilder mMessage;
};

// A statement that takes no `<<` after it needs no dangling else either: the switch makes
// the if and its else one statement whatever follows the macro.
#define TELUV_COMPAT_CHECK(outcome, ...)                                                           \
    switch (0)                                                                                     \
    case 0:                                                                                        \
    default:                                                                                       \
        if (const ::Teluv::Compat::Result teluvCompatResult = (__VA_ARGS__))                       \
        {                                                                                          \
        }                                                                                          \
        else                                                                                       \
            ::Teluv::Compat::Failure(teluvCompatResult, TELUV_DETAIL_LOCATION(                     \
                                         (outcome) == ::Teluv::Compat::Outcome::Fatal),            \
                                     outcome)

#define TELUV_COMPAT_OUTCOME(fatal)                                                                \
    ((fatal) ? ::Teluv::Compat::Outcome::Fatal : ::Teluv::Compat::Outcome::Expectation)

// ---- Operands and comparisons ---------------------------------------------------------

template <class T>
inline constexpr bool kCharPointer =
    std::is_pointer_v<Detail::Plain<T>> && Detail::kIsText<T> &&
    !std::is_array_v<std::remove_reference_t<T>>;

// A C string compared by address is shown by its address too.
template <class T>
void AppendOperand(std::string& out, const T& value)
{
    if constexpr (kCharPointer<T>)
    {
        Detail::AppendOperand(out, static_cast<const void*>(value));
    }
    else
    {
        Detail::AppendOperand(out, value);
    }
}

template <class A, class B>
std::string Described(const char* text, const A& a, const B& b)
{
    std::string out = text;
    out += " (";
    AppendOperand(out, a);
    out += " vs ";
    AppendOperand(out, b);
    out += ')';
    return out;
}

// The operators as written, with no conversion of ours in between: what the peers do. A
// comparison of signed with unsigned, or of floating-point values with ==, is the user's to
// judge, as it is with the peers, whose headers keep these warnings to themselves.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
#define TELUV_COMPAT_RELATION(Name, op)                                                            \
    struct Name                                                                                    \
    {                                                                                              \
        template <class A, class B>                                                                \
        static auto Apply(const A& a, const B& b)->decltype(static_cast<bool>(a op b))            \
        {                                                                                          \
            return static_cast<bool>(a op b);                                                      \
        }                                                                                          \
    };
TELUV_COMPAT_RELATION(Equal, ==)
TELUV_COMPAT_RELATION(NotEqual, !=)
TELUV_COMPAT_RELATION(Less, <)
TELUV_COMPAT_RELATION(LessEqual, <=)
TELUV_COMPAT_RELATION(Greater, >)
TELUV_COMPAT_RELATION(GreaterEqual, >=)
#undef TELUV_COMPAT_RELATION
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// A null pointer constant written beside a pointer (NULL, 0) is taken as a pointer, not as
// the integer a template would deduce (and GCC warn of at every check).
struct NullPointer
{
    NullPointer(const volatile void*) {}
};

template <class A, class B>
inline constexpr bool kIntegerBesidePointer =
    (std::is_integral_v<A> && std::is_pointer_v<B>) ||
    (std::is_pointer_v<A> && std::is_integral_v<B>);

template <class Relation, class A, class B,
          std::enable_if_t<!kIntegerBesidePointer<A, B>, int> = 0,
          class = decltype(Relation::Apply(std::declval<const A&>(), std::declval<const B&>()))>
Result Compare(const char* text, const A& a, const B& b)
{
    if (Relation::Apply(a, b))
    {
        return {};
    }
    return Failed(Described(text, a, b));
}

template <class Relation, class B, std::enable_if_t<std::is_pointer_v<B>, int> = 0>
Result Compare(const char* text, NullPointer, const B& b)
{
    return Compare<Relation>(text, static_cast<B>(nullptr), b);
}

template <class Relation, class A, std::enable_if_t<std::is_pointer_v<A>, int> = 0>
Result Compare(const char* text, const A& a, NullPointer)
{
    return Compare<Relation>(text, a, static_cast<A>(nullptr));
}

// A value that is no truth finds no Truth nor Decomposed, so that its error is at the check.
template <class T, std::enable_if_t<std::is_constructible_v<bool, const T&>, int> = 0>
Result Truth(const char* text, const T& value, bool wanted)
{
    if (static_cast<bool>(value) == wanted)
    {
        return {};
    }
    return Failed(std::string(text) + (wanted ? " is false" : " is true"));
}

// ---- Taking an expression apart, with the peers' meaning -------------------------------
// `Decomposer() << a == b` groups as `(Decomposer() << a) == b`, as the native checks take
// it; unlike them, the comparison is the operator as written (two C strings compare by
// address, signed with unsigned as C++ converts them).

template <class T>
inline constexpr bool kHeldByValue =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> ||
    std::is_null_pointer_v<T> || std::is_member_pointer_v<T>;

template <class T>
inline constexpr bool kNever = false;

// As the peers refuse them: && and || would be evaluated before the check could see either
// side, and could not keep their short circuit.
#define TELUV_COMPAT_REFUSE_LOGICAL                                                                \
    template <class R>                                                                             \
    void operator&&(const R&) const                                                                \
    {                                                                                              \
        static_assert(kNever<R>, "Teluv: wrap && and || in parentheses inside a check, "           \
                                 "CHECK((a && b)), or write two checks");                          \
    }                                                                                              \
    template <class R>                                                                             \
    void operator||(const R&) const                                                                \
    {                                                                                              \
        static_assert(kNever<R>, "Teluv: wrap && and || in parentheses inside a check, "           \
                                 "CHECK((a || b))");                                               \
    }

struct Compared
{
    bool holds;
    std::string values; // "(a vs b)", made only when the comparison fails

    TELUV_COMPAT_REFUSE_LOGICAL
};

// An integer that was a prvalue may be a literal 0 or NULL (MaybeNull), which compares
// with a pointer by == and != as a null pointer; an int variable may not.
template <class L, bool MaybeNull = false>
struct Operand
{
    std::conditional_t<kHeldByValue<L>, L, const L&> value;

// Only where the operands compare, so that a comparison that cannot be made fails at the
// user's operator, not inside Relation::Apply.
#define TELUV_COMPAT_OPERAND_RELATION(op, Relation)                                                \
    template <class R, std::enable_if_t<!kIntegerBesidePointer<L, R>, int> = 0,                    \
              class = decltype(static_cast<bool>(std::declval<const L&>()                          \
                                                     op std::declval<const R&>()))>                \
    Compared operator op(const R& right) const                                                     \
    {                                                                                              \
        if (Relation::Apply(value, right))                                                         \
        {                                                                                          \
            return {true, {}};                                                                     \
        }                                                                                          \
        return {false, Described("", value, right)};                                               \
    }                                                                                              \
    template <class P = L, std::enable_if_t<std::is_pointer_v<P>, int> = 0>                        \
    Compared operator op(NullPointer) const                                                        \
    {                                                                                              \
        return *this op static_cast<P>(nullptr);                                                   \
    }
    TELUV_COMPAT_OPERAND_RELATION(==, Equal)
    TELUV_COMPAT_OPERAND_RELATION(!=, NotEqual)
    TELUV_COMPAT_OPERAND_RELATION(<, Less)
    TELUV_COMPAT_OPERAND_RELATION(<=, LessEqual)
    TELUV_COMPAT_OPERAND_RELATION(>, Greater)
    TELUV_COMPAT_OPERAND_RELATION(>=, GreaterEqual)
#undef TELUV_COMPAT_OPERAND_RELATION

#define TELUV_COMPAT_NULL_RELATION(op, Relation)                                                   \
    template <class P, bool M = MaybeNull, std::enable_if_t<M && std::is_pointer_v<P>, int> = 0>   \
    Compared operator op(const P& right) const                                                     \
    {                                                                                              \
        if (value == 0 && Relation::Apply(static_cast<P>(nullptr), right))                         \
        {                                                                                          \
            return {true, {}};                                                                     \
        }                                                                                          \
        return {false, Described("", value, right)};                                               \
    }
    TELUV_COMPAT_NULL_RELATION(==, Equal)
    TELUV_COMPAT_NULL_RELATION(!=, NotEqual)
#undef TELUV_COMPAT_NULL_RELATION

    TELUV_COMPAT_REFUSE_LOGICAL

    // The bitwise operators bind less tightly than the comparisons: what they make is the
    // operand.
    template <class R>
    auto operator&(const R& right) const -> Operand<std::decay_t<decltype(value & right)>>
    {
        return {value & right};
    }
    template <class R>
    auto operator|(const R& right) const -> Operand<std::decay_t<decltype(value | right)>>
    {
        return {value | right};
    }
    template <class R>
    auto operator^(const R& right) const -> Operand<std::decay_t<decltype(value ^ right)>>
    {
        return {value ^ right};
    }
};

struct Decomposer
{
    template <class T>
    Operand<T> operator<<(const T& value) const
    {
        return {value};
    }

    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    Operand<T, true> operator<<(T&& value) const
    {
        return {value};
    }
};

inline Result Decomposed(const char* text, const Compared& compared)
{
    if (compared.holds)
    {
        return {};
    }
    return Failed(text + compared.values);
}

template <class L, bool MaybeNull,
          std::enable_if_t<std::is_constructible_v<bool, const L&>, int> = 0>
Result Decomposed(const char* text, const Operand<L, MaybeNull>& operand)
{
    if (static_cast<bool>(operand.value))
    {
        return {};
    }
    std::string out = text;
    if constexpr (!std::is_same_v<L, bool> && Detail::kPrintable<L>)
    {
        out += " (";
        AppendOperand(out, operand.value);
        out += ')';
    }
    return Failed(std::move(out));
}

// The check of an expression taken apart; a statement that takes `<< message` after it.
#define TELUV_COMPAT_DECOMPOSED(outcome, ...)                                                      \
    TELUV_DETAIL_DECOMPOSITION_BEGIN                                                               \
    TELUV_COMPAT_CHECK(outcome, ::Teluv::Compat::Decomposed(                                       \
                                    #__VA_ARGS__, ::Teluv::Compat::Decomposer() << __VA_ARGS__))   \
    TELUV_DETAIL_DECOMPOSITION_END

// ---- Floating point ---------------------------------------------------------------------

// Whether a and b are at most `ulps` representable values apart; NaN equals nothing.
template <class F>
bool WithinUlps(F a, F b, std::uint64_t ulps)
{
    static_assert(std::is_floating_point_v<F> && (sizeof(F) == 4 || sizeof(F) == 8),
                  "float or double");
    using Bits = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;
    if (a != a || b != b)
    {
        return false;
    }
    // Sign and magnitude become one ordered scale, so that -0 and +0 meet.
    auto biased = [](F value)
    {
        Bits bits;
        std::memcpy(&bits, &value, sizeof bits);
        constexpr Bits sign = Bits(1) << (sizeof(Bits) * 8 - 1);
        return (bits & sign) != 0 ? Bits(~bits + 1) : Bits(bits | sign);
    };
    const Bits x = biased(a);
    const Bits y = biased(b);
    return (x >= y ? x - y : y - x) <= ulps;
}

// ---- An exception inside a check ------------------------------------------------------

// Called in a handler: a failed check or the library's own exceptions go on as they are;
// anything else is the failure of the check it escaped from, at that check's line.
inline void ChargeToCheck(const char* check, const Location& where)
{
    CheckSupport::RethrowOutcome();
    CheckSupport::ReportCaught(check, where);
}

// ---- Sections that carry generated values ---------------------------------------------

// A generated value is a section of its own, "GENERATE[index]", entered in one run of the
// body and kept open to the end of the scope that holds the generator: the body's end, or
// the end of the section it is written in. When it closes, the next value's section is met
// beside it and, not being entered, asks for another run.
struct Generated
{
    int line;
    std::size_t index;
    std::size_t count;
    std::unique_ptr<CheckSupport::Section> section;
};

inline std::vector<Generated>& GeneratedStack()
{
    thread_local std::vector<Generated> stack;
    return stack;
}

inline std::string GeneratedText(std::size_t index)
{
    return "GENERATE[" + Decimal(index) + "]";
}

inline void CloseGenerated(std::size_t depth)
{
    std::vector<Generated>& stack = GeneratedStack();
    while (stack.size() > depth)
    {
        Generated top = std::move(stack.back());
        stack.pop_back();
        top.section.reset();
        if (top.index + 1 < top.count)
        {
            const CheckSupport::Section next(top.line, GeneratedText(top.index + 1));
        }
    }
}

// The index of the value this run takes.
inline std::size_t EnterGenerated(int line, std::size_t count)
{
    for (std::size_t index = 0; index < count; ++index)
    {
        auto section = std::make_unique<CheckSupport::Section>(line, GeneratedText(index));
        if (*section)
        {
            GeneratedStack().push_back(Generated{line, index, count, std::move(section)});
            return index;
        }
    }
    // Not on this run's path (a section beside it was entered first): the first value.
    return 0;
}

class GeneratedScope
{
public:
    GeneratedScope() : mDepth(GeneratedStack().size()) {}
    ~GeneratedScope() { CloseGenerated(mDepth); }
    GeneratedScope(const GeneratedScope&) = delete;
    GeneratedScope& operator=(const GeneratedScope&) = delete;

private:
    std::size_t mDepth;
};

// A section that closes the generated values opened inside it before it closes itself.
class Section
{
public:
    Section(int line, std::string_view prefix, std::string_view text)
        : mSection(line, prefix, text)
    {
    }
    explicit operator bool() const noexcept { return static_cast<bool>(mSection); }

private:
    CheckSupport::Section mSection;
    GeneratedScope mScope; // destroyed first
};

#define TELUV_COMPAT_SECTION(prefix, ...)                                                          \
    if (const ::Teluv::Compat::Section teluvCompatSection{__LINE__, prefix,                        \
                                                          ::std::string_view(__VA_ARGS__)};        \
        teluvCompatSection)

// ---- Approximate equality of the doctest and Catch2 kind -------------------------------

using CompatShared::Approx;
using CompatShared::ApproxForm;

} // namespace Compat
} // namespace Teluv
