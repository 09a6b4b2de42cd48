/*
 * Turns each doctest case macro into a type whose compile-time constants hold the name, suite,
 * kind and place of the case, followed by a static registration object for that type. During
 * static initialization that object passes a CaseEntry, with a pointer to the case's body, to a
 * named suite or to the top-level cases. The suite comes from a decorator or else from the nearest
 * enclosing TeluvDoctestSuiteName, so name lookup at the point of the macro decides it. The check
 * macros expand inside the body, and most run their expression in a try block, so that an
 * exception is charged to the check that raised it.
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

// doctest's test-writing interface on Teluv: a suite written for doctest builds as a Teluv
// test module when it includes this header instead of <doctest/doctest.h>, drops its
// DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN, and links Teluv::UnitTesting. What doctest means is
// kept: REQUIRE ends the run of the case, CHECK and WARN go on, an exception inside a check
// is that check's failure, == on two C strings compares addresses, every leaf subcase is a
// run of its own. See docs/migrating.md.
//
// Names: a case in a suite (TEST_SUITE, TEST_SUITE_BEGIN or the test_suite decorator) is
// the Teluv case <suite>.<name>, one outside every suite a top-level case <name>; full stops
// inside either become underscores; the suite is the case's Teluv tag too. skip() makes a
// disabled case, should_fail() one expected to fail.
#include <Teluv/Checks/Matchers.h>
#include <Teluv/compat/detail/Common.h>

#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace doctest
{

// A case's name and what its decorators say, made while compiling.
struct TeluvSpec
{
    const char* name = "";
    // Null means that no decorator named a suite, and the enclosing TEST_SUITE then supplies it. A
    // non-null value, even an empty string, overrides the enclosing suite.
    const char* suite = nullptr;
    bool skip = false;
    bool shouldFail = false;
};

// One decorator as plain data, so that a chain of them can be folded into a TeluvSpec in a
// constant expression.
struct TeluvDecorator
{
    enum Kind
    {
        Skip,
        ShouldFail,
        Suite,
        // Accepted for source compatibility and dropped by TeluvApply.
        Other
    };
    Kind kind;
    // Read for Skip and ShouldFail only.
    bool flag;
    // Read for Suite only. The pointer itself ends up in the static kSpec of a case, so it must
    // refer to static storage, as a string literal does.
    const char* text;
};

// Works on its own copy of the spec and returns it. A chain applies from left to right, so a later
// decorator of the same kind replaces an earlier one: skip() * skip(false) after a name leaves
// skip false.
constexpr TeluvSpec TeluvApply(TeluvSpec spec, const TeluvDecorator& decorator)
{
    switch (decorator.kind)
    {
    case TeluvDecorator::Skip:
        spec.skip = decorator.flag;
        break;
    case TeluvDecorator::ShouldFail:
        spec.shouldFail = decorator.flag;
        break;
    case TeluvDecorator::Suite:
        spec.suite = decorator.text;
        break;
    default:
        break;
    }
    return spec;
}

// Starts a chain. In "n" * skip() * test_suite("s") this overload turns "n" * skip() into a spec
// with skip set, and the overload below then adds the suite "s". The decorator operand lets
// argument-dependent lookup find both operators from outside the namespace.
constexpr TeluvSpec operator*(const char* name, const TeluvDecorator& decorator)
{
    TeluvSpec spec;
    spec.name = name;
    return TeluvApply(spec, decorator);
}
constexpr TeluvSpec operator*(const TeluvSpec& spec, const TeluvDecorator& decorator)
{
    return TeluvApply(spec, decorator);
}

// The two overloads let a case macro take a bare name or a decorated one: without a decorator the
// argument is still a C string, with one it is already a spec.
constexpr TeluvSpec TeluvSpecOf(const char* name)
{
    TeluvSpec spec;
    spec.name = name;
    return spec;
}
constexpr TeluvSpec TeluvSpecOf(const TeluvSpec& spec)
{
    return spec;
}

// The flag allows a condition known while compiling: skip(false) leaves the case enabled.
constexpr TeluvDecorator skip(bool flag = true)
{
    return {TeluvDecorator::Skip, flag, nullptr};
}
constexpr TeluvDecorator should_fail(bool flag = true)
{
    return {TeluvDecorator::ShouldFail, flag, nullptr};
}
// Overrides the suite of the enclosing block for this one case, because kSuite looks at the spec
// first.
constexpr TeluvDecorator test_suite(const char* name)
{
    return {TeluvDecorator::Suite, true, name};
}
// Decorators that change no verdict here: may_fail and expected_failures (see
// docs/migrating.md), description and timeout.
constexpr TeluvDecorator may_fail(bool = true)
{
    return {TeluvDecorator::Other, false, nullptr};
}
constexpr TeluvDecorator expected_failures(int)
{
    return {TeluvDecorator::Other, false, nullptr};
}
constexpr TeluvDecorator description(const char*)
{
    return {TeluvDecorator::Other, false, nullptr};
}
constexpr TeluvDecorator timeout(double)
{
    return {TeluvDecorator::Other, false, nullptr};
}

// doctest's defaults: within 100 float epsilons of the larger magnitude plus one.
class Approx : public ::Teluv::Compat::ApproxForm<Approx>
{
public:
    // Integers are accepted as well and become double, so one beyond 2^53 may be rounded. The
    // float epsilon is widened before it is multiplied: about 1.19e-7 * 100 gives a relative
    // tolerance of about 1.19e-5. The constructor is explicit, so a plain number does not silently
    // become an Approx.
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    explicit Approx(T value)
        : ApproxForm(static_cast<double>(value),
                     static_cast<double>(std::numeric_limits<float>::epsilon()) * 100,
                     -1.0, 1.0, true, true)
    {
    }
};

// Stands beside Approx in its namespace, where argument-dependent lookup can find it for an
// unqualified call.
inline std::string TeluvToString(const Approx& approx)
{
    std::string out = "Approx( ";
    ::Teluv::Detail::AppendOperand(out, approx.Value());
    return out + " )";
}

} // namespace doctest

// The suite of a case outside every TEST_SUITE: none. Each TEST_SUITE block declares its
// own, which hides this one inside it.
TELUV_DETAIL_LOCAL constexpr const char* TeluvDoctestSuiteName() noexcept
{
    // Has to be at global scope: the case macros call the name unqualified, and lookup goes
    // outward through the user's namespaces until it reaches this one. It is constexpr because the
    // result initializes the constant kSuite.
    return nullptr;
}

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Compat
{
namespace Doctest
{

// Adapts a body that takes nothing to the signature a CaseEntry stores, ignoring both arguments.
// Each case type gives an instantiation of its own, so a plain function pointer is enough to
// identify the body.
template <class Case>
void RunBody(TestContext&, std::size_t)
{
    Case::TeluvCompatBody();
}

// Describes a single case through kCount and Entry, the same two members TemplateDeclaration has,
// so that TopLevelCases can take either.
template <class Case>
struct Declaration
{
    static constexpr std::size_t kCount = 1;
    // The index is ignored because there is one entry. The entry keeps the address of kInfo, which
    // is valid for the whole program since kInfo is a static member.
    static CaseEntry Entry(std::size_t)
    {
        return CaseEntry{PathName(Case::kName), &RunBody<Case>, 0, &Case::kInfo};
    }
};

// skip wins over should_fail, in whichever order they were written: a case with both set is
// Disabled.
constexpr CaseKind KindOf(const ::doctest::TeluvSpec& spec)
{
    return spec.skip ? CaseKind::Disabled
                     : spec.shouldFail ? CaseKind::ShouldFail : CaseKind::Normal;
}

// The null test must come first, as suite[0] would otherwise read through a null pointer. An empty
// name counts as no suite, so test_suite("") moves a case out of its block to the top level. The
// function is constexpr because its result is used as a template argument.
constexpr bool InSuite(const char* suite)
{
    return suite != nullptr && suite[0] != '\0';
}

// The defaulted second parameter chooses between this template and the specialization while
// compiling, so the macros write only Registration<type>.
template <class Case, bool = InSuite(Case::kSuite)>
struct Registration
{
    Registration()
    {
        // A pointer to a string literal cannot be a template argument, so the hash of the text
        // stands in for it. Blocks that spell the same suite name therefore reach the same
        // AddToSuite instantiation, even though each block is a different namespace.
        AddToSuite<HashText(Case::kSuite)>(
            Case::kSuite, CaseEntry{PathName(Case::kName), &RunBody<Case>, 0, &Case::kInfo});
    }
};

// Used where kSuite is null or empty. Keeping this apart means that HashText is not applied to a
// null suite.
template <class Case>
struct Registration<Case, false>
{
    TopLevelCases<Declaration<Case>> cases;
};

// One case per type in the list. First, the instance for the first type, supplies the name, suite,
// type text and info, which do not depend on the type. The list needs at least one type, or First
// does not compile.
template <template <class> class Case, class... Types>
struct TemplateDeclaration
{
    using First = Case<std::tuple_element_t<0, std::tuple<Types...>>>;
    static constexpr std::size_t kCount = sizeof...(Types);
    // The index must be below kCount; it is not checked here.
    static CaseEntry Entry(std::size_t index)
    {
        // The pack expands in the order of the list, so one index picks both the body and its
        // type's text. With the types int, long, kTypes is "int, long", and Entry(1) runs
        // Case<long> and asks TypeName for item 1 of that text.
        static constexpr CaseRun kRuns[] = {&RunBody<Case<Types>>...};
        // PathName is applied to the joined text, type included. The info is that of First for
        // each entry, so it carries the name without a type.
        return CaseEntry{PathName(std::string(First::kName) + "<" +
                                  TypeName(First::kTypes, index) + ">"),
                         kRuns[index], 0, &First::kInfo};
    }
};

// Reads the suite through First, since the declaration itself has no kSuite.
template <class Declaration, bool = InSuite(Declaration::First::kSuite)>
struct TemplateRegistration
{
    TemplateRegistration()
    {
        // Adds each type as a separate entry of the suite, in the order of the list.
        for (std::size_t index = 0; index < Declaration::kCount; ++index)
        {
            AddToSuite<HashText(Declaration::First::kSuite)>(Declaration::First::kSuite,
                                                             Declaration::Entry(index));
        }
    }
};

// Outside a suite the whole declaration is passed on, with its kCount and Entry, so no loop is
// needed here.
template <class Declaration>
struct TemplateRegistration<Declaration, false>
{
    TopLevelCases<Declaration> cases;
};

} // namespace Doctest
} // namespace Compat
} // namespace Teluv

// ---- Declaring cases ------------------------------------------------------------------

#define TELUV_DOCTEST_HEAD(...)                                                                    \
    static constexpr ::doctest::TeluvSpec kSpec = ::doctest::TeluvSpecOf(__VA_ARGS__);             \
    static constexpr const char* kName = kSpec.name;                                               \
    static constexpr const char* kSuite =                                                          \
        kSpec.suite != nullptr ? kSpec.suite : TeluvDoctestSuiteName();                            \
    static constexpr ::Teluv::CheckSupport::CaseInfo kInfo{                                        \
        kSpec.name, __FILE__, __LINE__, ::Teluv::Compat::Doctest::KindOf(kSpec), kSuite};          \
    static constexpr const char* TeluvDetailFunction(const char*) noexcept                         \
    {                                                                                              \
        return kSpec.name;                                                                         \
    }

// The unnamed namespace keeps the generated type local to its source file, where another file may
// produce the same number. The registration needs the body only declared, so it can come before
// the definition. The macro ends in a function head, and the braces the user writes next become
// the body.
#define TELUV_DOCTEST_CASE(type, ...)                                                              \
    namespace                                                                                      \
    {                                                                                              \
    struct type                                                                                    \
    {                                                                                              \
        TELUV_DOCTEST_HEAD(__VA_ARGS__)                                                            \
        static void TeluvCompatBody();                                                             \
    };                                                                                             \
    }                                                                                              \
    [[maybe_unused]] static const ::Teluv::Compat::Doctest::Registration<type> TELUV_DETAIL_CAT(   \
        teluvDoctestRegistration_, type);                                                          \
    void type::TeluvCompatBody()

// The body is a member of a type derived from the fixture, so it can use the fixture's public and
// protected members by plain name. TeluvCompatBody builds a new object on each call, so runs share
// no fixture state through it, and the destructor also runs when the body throws. The fixture must
// be default constructible.
#define TELUV_DOCTEST_FIXTURE(type, Fixture, ...)                                                  \
    namespace                                                                                      \
    {                                                                                              \
    struct type : Fixture                                                                          \
    {                                                                                              \
        TELUV_DOCTEST_HEAD(__VA_ARGS__)                                                            \
        void TeluvCompatMethod();                                                                  \
        static void TeluvCompatBody()                                                              \
        {                                                                                          \
            type object;                                                                           \
            object.TeluvCompatMethod();                                                            \
        }                                                                                          \
    };                                                                                             \
    }                                                                                              \
    [[maybe_unused]] static const ::Teluv::Compat::Doctest::Registration<type> TELUV_DETAIL_CAT(   \
        teluvDoctestRegistration_, type);                                                          \
    void type::TeluvCompatMethod()

// The type list has already been expanded on its way through TEST_CASE_TEMPLATE, so a macro that
// stands for several types is turned to text as the types themselves, and kTypes matches the pack
// item by item. T is the parameter's name in both the struct and the body's definition, which lets
// the user's code refer to it.
#define TELUV_DOCTEST_TEMPLATE(type, name, T, ...)                                                 \
    namespace                                                                                      \
    {                                                                                              \
    template <class T>                                                                             \
    struct type                                                                                    \
    {                                                                                              \
        TELUV_DOCTEST_HEAD(name)                                                                   \
        static constexpr const char* kTypes = #__VA_ARGS__;                                        \
        static void TeluvCompatBody();                                                             \
    };                                                                                             \
    }                                                                                              \
    [[maybe_unused]] static const ::Teluv::Compat::Doctest::TemplateRegistration<                  \
        ::Teluv::Compat::Doctest::TemplateDeclaration<type, __VA_ARGS__>>                          \
        TELUV_DETAIL_CAT(teluvDoctestRegistration_, type);                                         \
    template <class T>                                                                             \
    void type<T>::TeluvCompatBody()

// The counter is expanded here, once, and passed down as a finished name. The inner macro repeats
// that name several times, and a __COUNTER__ written there would give a different number at each
// place.
#define TEST_CASE(...)                                                                             \
    TELUV_DOCTEST_CASE(TELUV_DETAIL_CAT(TeluvDoctestCase_, __COUNTER__), __VA_ARGS__)
#define TEST_CASE_FIXTURE(Fixture, ...)                                                            \
    TELUV_DOCTEST_FIXTURE(TELUV_DETAIL_CAT(TeluvDoctestCase_, __COUNTER__), Fixture, __VA_ARGS__)
#define TEST_CASE_TEMPLATE(name, T, ...)                                                           \
    TELUV_DOCTEST_TEMPLATE(TELUV_DETAIL_CAT(TeluvDoctestCase_, __COUNTER__), name, T, __VA_ARGS__)
// Joins the prefix by literal concatenation, so the argument must begin with a string literal.
// Decorators may follow it, since the joined literal is still the left operand of the first *.
#define SCENARIO(name) TEST_CASE("  Scenario: " name)

// A suite is a namespace of its own that names it for the cases inside.
#define TELUV_DOCTEST_SUITE_OPEN(space, name)                                                      \
    namespace space                                                                                \
    {                                                                                              \
    TELUV_DETAIL_LOCAL constexpr const char* TeluvDoctestSuiteName() noexcept                      \
    {                                                                                              \
        return name;                                                                               \
    }
// Opens the namespace, defines the name function, closes it and then opens the same namespace
// again without a brace, so that the user's own braces enclose the cases. The function is thus
// declared before any case that looks it up.
#define TELUV_DOCTEST_SUITE(space, name)                                                           \
    TELUV_DOCTEST_SUITE_OPEN(space, name)                                                          \
    }                                                                                              \
    namespace space
#define TEST_SUITE(name) TELUV_DOCTEST_SUITE(TELUV_DETAIL_CAT(TeluvDoctestSuite_, __COUNTER__), name)
// Leaves its namespace open until TEST_SUITE_END closes it, so the two must pair up at the same
// scope. If suites are nested, lookup stops at the innermost name: a case in "b" inside "a"
// belongs to "b", not to a joined name. The static_assert takes the semicolon written after the
// macro.
#define TEST_SUITE_BEGIN(name)                                                                     \
    TELUV_DOCTEST_SUITE_OPEN(TELUV_DETAIL_CAT(TeluvDoctestSuite_, __COUNTER__), name)              \
    static_assert(true, "")
#define TEST_SUITE_END() } static_assert(true, "")

// The section macros differ only in the prefix they pass. The name is variadic so that commas in
// it reach TELUV_COMPAT_SECTION unchanged.
#define SUBCASE(...) TELUV_COMPAT_SECTION("", __VA_ARGS__)
#define GIVEN(...) TELUV_COMPAT_SECTION("Given: ", __VA_ARGS__)
#define WHEN(...) TELUV_COMPAT_SECTION("When: ", __VA_ARGS__)
#define AND_WHEN(...) TELUV_COMPAT_SECTION("And when: ", __VA_ARGS__)
#define THEN(...) TELUV_COMPAT_SECTION("Then: ", __VA_ARGS__)
#define AND_THEN(...) TELUV_COMPAT_SECTION("And: ", __VA_ARGS__)

// ---- Checks ---------------------------------------------------------------------------

#define TELUV_DOCTEST_GUARD(fatal, text, ...)                                                      \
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

// The outcomes for the decomposed checks. Each must agree with the true or false given to
// TELUV_DOCTEST_GUARD beside it: the outcome goes with the comparison, the flag with an exception
// thrown while evaluating it.
#define TELUV_DOCTEST_FATAL ::Teluv::Compat::Outcome::Fatal
#define TELUV_DOCTEST_EXPECT ::Teluv::Compat::Outcome::Expectation

// The expression is turned to text here, before macros in it are expanded, so REQUIRE(p == NULL)
// is recorded as "p == NULL". Being variadic, it accepts commas outside parentheses, as in f<int,
// long>() == 1. The guard's do-while makes the check one statement, usable in an unbraced if.
#define REQUIRE(...)                                                                               \
    TELUV_DOCTEST_GUARD(true, #__VA_ARGS__, TELUV_COMPAT_DECOMPOSED(TELUV_DOCTEST_FATAL, __VA_ARGS__))
#define CHECK(...)                                                                                 \
    TELUV_DOCTEST_GUARD(false, #__VA_ARGS__,                                                       \
                        TELUV_COMPAT_DECOMPOSED(TELUV_DOCTEST_EXPECT, __VA_ARGS__))
// A warning fails nothing: its expression is evaluated, as doctest evaluates it.
#define WARN(...)                                                                                  \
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

// Compares the truth of the whole expression with the wanted value, without splitting it into
// operands. The parentheses around the expression keep one with commas, such as is_same<int,
// long>::value, a single argument to Truth.
#define TELUV_DOCTEST_TRUTH(fatal, wanted, ...)                                                    \
    TELUV_DOCTEST_GUARD(fatal, #__VA_ARGS__,                                                       \
                        TELUV_COMPAT_CHECK(TELUV_COMPAT_OUTCOME(fatal),                            \
                                           ::Teluv::Compat::Truth(#__VA_ARGS__, (__VA_ARGS__),     \
                                                                  wanted)))
// The first flag says whether failure is fatal, the second which truth value passes. With n = 5,
// CHECK_FALSE(n > 3) gets true where false is wanted: it fails, and the run goes on.
#define REQUIRE_FALSE(...) TELUV_DOCTEST_TRUTH(true, false, __VA_ARGS__)
#define CHECK_FALSE(...) TELUV_DOCTEST_TRUTH(false, false, __VA_ARGS__)
// The same as WARN, since the result is discarded whichever value was hoped for.
#define WARN_FALSE(...) WARN(__VA_ARGS__)
#define REQUIRE_UNARY(...) TELUV_DOCTEST_TRUTH(true, true, __VA_ARGS__)
#define CHECK_UNARY(...) TELUV_DOCTEST_TRUTH(false, true, __VA_ARGS__)
#define REQUIRE_UNARY_FALSE(...) TELUV_DOCTEST_TRUTH(true, false, __VA_ARGS__)
#define CHECK_UNARY_FALSE(...) TELUV_DOCTEST_TRUTH(false, false, __VA_ARGS__)

// Relation does the comparing and symbol only appears in the text, so the two must match in each
// macro below. CHECK_LT(x, 2) compares with Less and is described as "x < 2". The operands are
// ordinary macro parameters, so one with a comma outside parentheses needs parentheses of its own.
#define TELUV_DOCTEST_BINARY(fatal, Relation, symbol, a, b)                                        \
    TELUV_DOCTEST_GUARD(fatal, #a " " #symbol " " #b,                                              \
                        TELUV_COMPAT_CHECK(TELUV_COMPAT_OUTCOME(fatal),                            \
                                           ::Teluv::Compat::Compare<::Teluv::Compat::Relation>(    \
                                               #a " " #symbol " " #b, a, b)))
#define CHECK_EQ(a, b) TELUV_DOCTEST_BINARY(false, Equal, ==, a, b)
#define CHECK_NE(a, b) TELUV_DOCTEST_BINARY(false, NotEqual, !=, a, b)
#define CHECK_LT(a, b) TELUV_DOCTEST_BINARY(false, Less, <, a, b)
#define CHECK_LE(a, b) TELUV_DOCTEST_BINARY(false, LessEqual, <=, a, b)
#define CHECK_GT(a, b) TELUV_DOCTEST_BINARY(false, Greater, >, a, b)
#define CHECK_GE(a, b) TELUV_DOCTEST_BINARY(false, GreaterEqual, >=, a, b)
#define REQUIRE_EQ(a, b) TELUV_DOCTEST_BINARY(true, Equal, ==, a, b)
#define REQUIRE_NE(a, b) TELUV_DOCTEST_BINARY(true, NotEqual, !=, a, b)
#define REQUIRE_LT(a, b) TELUV_DOCTEST_BINARY(true, Less, <, a, b)
#define REQUIRE_LE(a, b) TELUV_DOCTEST_BINARY(true, LessEqual, <=, a, b)
#define REQUIRE_GT(a, b) TELUV_DOCTEST_BINARY(true, Greater, >, a, b)
#define REQUIRE_GE(a, b) TELUV_DOCTEST_BINARY(true, GreaterEqual, >=, a, b)

// The names shift by one level: doctest's REQUIRE forms go to Teluv's CHECK forms, and doctest's
// CHECK forms to the EXPECT ones. Mapping CHECK_THROWS to the like-named TELUV_CHECK_THROWS would
// give it the severity of REQUIRE.
#define REQUIRE_THROWS(...) TELUV_CHECK_THROWS(__VA_ARGS__)
#define CHECK_THROWS(...) TELUV_EXPECT_THROWS(__VA_ARGS__)
// The exception type comes last and is variadic, so a type such as std::pair<int, long> needs no
// parentheses. The expression before it does if it has a bare comma.
#define REQUIRE_THROWS_AS(expression, ...) TELUV_CHECK_THROWS_AS(expression, __VA_ARGS__)
#define CHECK_THROWS_AS(expression, ...) TELUV_EXPECT_THROWS_AS(expression, __VA_ARGS__)
#define REQUIRE_THROWS_WITH(expression, ...) TELUV_CHECK_THROWS_WITH(expression, __VA_ARGS__)
#define CHECK_THROWS_WITH(expression, ...) TELUV_EXPECT_THROWS_WITH(expression, __VA_ARGS__)
// The message stands between the expression and the type, again leaving the variadic end to the
// type.
#define REQUIRE_THROWS_WITH_AS(expression, message, ...)                                           \
    TELUV_CHECK_THROWS_WITH_AS(expression, message, __VA_ARGS__)
#define CHECK_THROWS_WITH_AS(expression, message, ...)                                             \
    TELUV_EXPECT_THROWS_WITH_AS(expression, message, __VA_ARGS__)
#define REQUIRE_NOTHROW(...) TELUV_CHECK_NOTHROW(__VA_ARGS__)
#define CHECK_NOTHROW(...) TELUV_EXPECT_NOTHROW(__VA_ARGS__)

// The message is streamed onto the check, so REQUIRE_MESSAGE(ok, "n=" << n) continues as << "n="
// << n. A piece with an operator that binds more loosely than << needs parentheses. The streaming
// is inside the guard, so an exception thrown while building the message is charged to this check
// too.
#define REQUIRE_MESSAGE(condition, ...)                                                            \
    TELUV_DOCTEST_GUARD(true, #condition,                                                          \
                        TELUV_COMPAT_DECOMPOSED(TELUV_DOCTEST_FATAL, condition) << __VA_ARGS__)
#define CHECK_MESSAGE(condition, ...)                                                              \
    TELUV_DOCTEST_GUARD(false, #condition,                                                         \
                        TELUV_COMPAT_DECOMPOSED(TELUV_DOCTEST_EXPECT, condition) << __VA_ARGS__)
// Drops the message unevaluated, so side effects in it do not happen.
#define WARN_MESSAGE(condition, ...) WARN(condition)

#define INFO(...) TELUV_INFO(__VA_ARGS__)
#define CAPTURE(...) TELUV_CAPTURE(__VA_ARGS__)
// Builds the text and discards it. The operands are still evaluated, so their side effects and
// exceptions remain.
#define MESSAGE(...) static_cast<void>((::Teluv::Detail::MessageBuilder() << __VA_ARGS__).Take())
// Has no condition and no guard, so an exception from building the message leaves the macro
// directly. The message is complete before Fail is called.
#define FAIL(...)                                                                                  \
    ::Teluv::CheckSupport::Fail((::Teluv::Detail::MessageBuilder() << __VA_ARGS__).Take(),         \
                                TELUV_DETAIL_LOCATION(true))
// The counterpart of FAIL that lets the run go on: it calls Report with a location marked as not
// fatal.
#define FAIL_CHECK(...)                                                                            \
    ::Teluv::CheckSupport::Report((::Teluv::Detail::MessageBuilder() << __VA_ARGS__).Take(),       \
                                  TELUV_DETAIL_LOCATION(false))
