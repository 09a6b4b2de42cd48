/*
 * Turns GoogleTest-style declarations into Teluv cases and GoogleTest-style assertions into Teluv
 * checks. A test macro generates a class derived from the fixture and a static object whose
 * constructor registers it while the module initialises. When a case runs, RunTest sets the
 * fixture's suite up if that is due, makes a new test object and drives it through TeluvCompatRun.
 * TEST_P and INSTANTIATE_TEST_SUITE_P register their halves separately, and the two are joined
 * when the suite asks its provider for cases. The registries are function statics, so they exist
 * whichever registration object is initialised first. Assertion macros build a result from their
 * operands, and matchers take part in this through Match and Describe.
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

// GoogleTest's test-writing interface on Teluv: a suite written for GoogleTest builds as a
// Teluv test module when it includes this header instead of <gtest/gtest.h> (and
// <gmock/gmock.h> for the matchers) and links Teluv::UnitTesting instead of gtest_main.
// What GoogleTest means is kept: EXPECT_EQ compares with ==, so two C strings compare by
// address and EXPECT_STREQ by text; FLOAT_EQ and DOUBLE_EQ allow four units in the last
// place; EXPECT_ goes on and ASSERT_ ends the test. See docs/migrating.md.
//
// Names: TEST(Suite, Name) is the case Suite.Name; a parameterised test is
// Prefix/Suite.Name/index (or the name the name generator gives), a typed one Suite/index.Name,
// exactly GoogleTest's full names. A DISABLED_ name is a disabled case.
#include <Teluv/Checks/Death.h>
#include <Teluv/Checks/Floating.h>
#include <Teluv/Checks/Matchers.h>
#include <Teluv/compat/detail/Common.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <ostream> // the peer's header brings it; tests lean on that
#include <string>
#include <tuple>
#include <vector>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Compat
{
namespace Gtest
{

// Whether the test under way has had a fatal failure: one that ended its body (seen by its
// TearDown) or one that EXPECT_NO_FATAL_FAILURE caught.
inline bool& FatalFailure()
{
    // One flag per thread: a failure recorded on one thread is not seen by HasFatalFailure() on
    // another. TeluvCompatRun clears it before SetUp, so a test does not inherit the state of the
    // one before it on the same thread.
    thread_local bool failed = false;
    return failed;
}

} // namespace Gtest
} // namespace Compat
} // namespace Teluv

namespace testing
{

// Base of the fixtures. The macros derive a class from it that supplies TestBody, and
// TeluvCompatRun calls the virtual hooks in order. The static suite hooks are found by name from
// the generated class, so a fixture replaces one by declaring a static member of the same name,
// which hides the empty one here.
class Test
{
public:
    virtual ~Test() = default;

    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}
    // The older spelling of the suite hooks. The generated class calls both spellings, so a
    // fixture may define either; the one it leaves out resolves to an empty function here. A
    // fixture that defines both gets both called, SetUpTestSuite first.
    static void SetUpTestCase() {}
    static void TearDownTestCase() {}
    // Takes the property and drops it: calls written for GoogleTest build, but nothing is stored
    // or reported.
    template <class T>
    static void RecordProperty(const std::string&, const T&)
    {
    }

    static bool HasFatalFailure() { return ::Teluv::Compat::Gtest::FatalFailure(); }

    // One test: SetUp, then the body unless SetUp failed fatally or skipped; TearDown
    // whatever happened.
    void TeluvCompatRun()
    {
        ::Teluv::Compat::Gtest::FatalFailure() = false;
        // The three ways out of this block each call TearDown once. The specific handler must come
        // before catch (...), as it is the one that sets the fatal flag.
        try
        {
            // Both calls share one try block, so an exception from SetUp skips TestBody but still
            // reaches TearDown.
            SetUp();
            TestBody();
        }
        catch (const ::Teluv::TestFailure&)
        {
            ::Teluv::Compat::Gtest::FatalFailure() = true;
            // Called after the flag is set, so that a TearDown which asks HasFatalFailure() gets
            // true.
            TearDown();
            throw;
        }
        catch (...)
        {
            // Reached by exceptions that are not a TestFailure. The flag is left alone, so
            // HasFatalFailure() reports only what was recorded as a fatal check failure.
            TearDown();
            throw;
        }
        // Stands outside the try block: were it inside, a failure thrown by TearDown would be
        // caught above and TearDown would run a second time.
        TearDown();
    }

protected:
    // Protected, so a test object is made only through a derived class.
    Test() = default;
    virtual void SetUp() {}
    virtual void TearDown() {}

private:
    // Private, yet overridden by the generated class: access does not limit overriding, and
    // TeluvCompatRun is the only caller here.
    virtual void TestBody() = 0;
};

// Carries a list of types in its template arguments and has no members. TypedCases unpacks it by
// partial specialisation.
template <class... T>
struct Types
{
};

// What a name generator is given: a copy of the value and its position among the instantiation's
// values, counted from 0.
template <class T>
struct TestParamInfo
{
    TestParamInfo(const T& value, std::size_t position) : param(value), index(position) {}
    T param;
    std::size_t index;
};

// Name generator that streams the value itself, so the int 42 gives the name 42 instead of its
// index. The parameter type must be one that MessageBuilder can stream.
struct PrintToStringParamName
{
    template <class T>
    std::string operator()(const TestParamInfo<T>& info) const
    {
        return (::Teluv::Detail::MessageBuilder() << info.param).Take();
    }
};

} // namespace testing

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Compat
{
namespace Gtest
{

// Points at the value of the parameterised case under way on this thread, or is null if none has
// run on it. It is keyed by the parameter type alone, so fixtures with the same ParamType share
// it, and Run must set it again for each case. The value belongs to the instantiation's State.
template <class T>
const T*& CurrentParam()
{
    thread_local const T* current = nullptr;
    return current;
}

// SetUpTestSuite before the first test of a fixture that runs; TearDownTestSuite after the
// last one registered, or when the module is unloaded if that one did not run. A test's
// class calls them, as they may be protected members of the fixture.
using SuiteHook = void (*)();

// Tracks, for one fixture type, whether its suite set-up has been done and which test is the last
// registered. RunTest calls Enter before a test and Leave after it. One instance exists per
// Fixture, so the tests made by TEST, which all use ::testing::Test, share a single one.
template <class Fixture>
class SuiteState
{
public:
    // Built on first use. For TEST and TEST_F that is during registration, when Single asks for an
    // ordinal.
    static SuiteState& Get()
    {
        static SuiteState state;
        return state;
    }
    // Hands out 0, 1, 2 and so on in the order of registration; the count afterwards is one more
    // than the highest ordinal, which is what Leave compares with.
    std::size_t Register() { return mRegistered++; }
    void Enter(SuiteHook setUp, SuiteHook tearDown)
    {
        // A non-null mTearDown doubles as the mark that the set-up has been started, so later
        // tests of the fixture pass straight through.
        if (mTearDown == nullptr)
        {
            // Stored before setUp runs: if setUp throws, the suite counts as entered, so the next
            // test does not repeat the set-up and the tear-down is still owed.
            mTearDown = tearDown;
            setUp();
        }
    }
    void Leave(std::size_t ordinal)
    {
        // With three registered tests the ordinals are 0, 1 and 2; Leave(2) finds 2 + 1 == 3 and
        // tears down, while Leave(0) and Leave(1) do nothing. If a filter drops the test with
        // ordinal 2, the condition is not met by the others and the destructor does the work.
        if (mTearDown != nullptr && ordinal + 1 == mRegistered)
        {
            // The pointer is cleared before the function it held is called. If the tear-down
            // throws, the destructor then finds null and does not run it again, and a later test
            // of the fixture would start with a new set-up.
            std::exchange(mTearDown, nullptr)();
        }
    }
    ~SuiteState()
    {
        // Still set when the tear-down is owed, for example because the last registered test was
        // filtered out.
        if (mTearDown != nullptr)
        {
            // A destructor is noexcept by default, so an exception that left it would end the
            // process through std::terminate.
            try
            {
                mTearDown();
            }
            catch (...)
            {
                // No case is left to charge it to.
            }
        }
    }
    // Not copyable: a copy would hold the same mTearDown and call it a second time when destroyed.
    SuiteState(const SuiteState&) = delete;
    SuiteState& operator=(const SuiteState&) = delete;

private:
    SuiteState() = default;

    std::size_t mRegistered = 0;
    SuiteHook mTearDown = nullptr;
};

constexpr std::size_t kNoOrdinal = ~std::size_t(0);

// Common path of the Run functions. Fixture selects the suite state, Case supplies the two suite
// hooks, and make builds the test object. Enter is called outside the try block, so when the suite
// set-up throws, no test object is made and Leave is not called for that test.
template <class Fixture, class Case, class Make>
void RunTest(std::size_t ordinal, Make make)
{
    SuiteState<Fixture>& state = SuiteState<Fixture>::Get();
    state.Enter(&Case::TeluvSuiteSetUp, &Case::TeluvSuiteTearDown);
    try
    {
        // Lives inside the try block, so the test object is destroyed before either call of Leave.
        // The fixture's destructor can therefore still use what SetUpTestSuite made.
        auto test = make();
        test->TeluvCompatRun();
    }
    catch (...)
    {
        // Leave must also run when the test failed; otherwise a failing last test would put the
        // suite tear-down off until the module is unloaded.
        state.Leave(ordinal);
        throw;
    }
    state.Leave(ordinal);
}

// Either name disables the case: DISABLED_Suite.Name and Suite.DISABLED_Name both give Disabled.
// Only a prefix counts, so Suite.Not_DISABLED_ stays Normal.
inline CaseKind KindOf(const char* suite, const char* name)
{
    return StartsWith(suite, "DISABLED_") || StartsWith(name, "DISABLED_") ? CaseKind::Disabled
                                                                           : CaseKind::Normal;
}

// TEST and TEST_F.
template <class Case, class Fixture, std::uint64_t Hash>
class Single
{
public:
    Single(const char* suite, const char* name, const char* file, int line)
    {
        // Static because the CaseEntry keeps a pointer to it after the constructor has returned.
        // Each generated class gives its own instantiation of Single, so the infos of two tests
        // are not mixed up.
        static const CaseInfo info{name, file, line, KindOf(suite, name)};
        sOrdinal = SuiteState<Fixture>::Get().Register();
        AddToSuite<Hash>(suite, CaseEntry{PathName(name), &Run, 0, &info});
    }

private:
    // A plain static function, as CaseEntry stores its address; what differs between tests comes
    // from the template arguments and sOrdinal. The index is not needed, since a Single registers
    // one case.
    static void Run(TestContext&, std::size_t)
    {
        RunTest<Fixture, Case>(sOrdinal, [] { return std::make_unique<Case>(); });
    }
    // Static, so that Run can read it without an object. The constructor writes it once, while
    // registering.
    static inline std::size_t sOrdinal = 0;
};

// ---- Parameters -----------------------------------------------------------------------

template <class... A>
struct ValueArray
{
    std::tuple<A...> values;

    template <class T>
    std::vector<T> To() const
    {
        // Each element is cast to T before it enters the braces, as a braced list would reject a
        // narrowing conversion such as int to char.
        return std::apply([](const A&... value) { return std::vector<T>{static_cast<T>(value)...}; },
                          values);
    }
};

// Values of one type, as ValuesIn, Range and Bool produce them. Like the other generators it
// offers To<T>(), the one member that Instantiation and CombinedValues rely on; a new generator
// needs the same.
template <class V>
struct ValueList
{
    std::vector<V> values;

    template <class T>
    std::vector<T> To() const
    {
        std::vector<T> out;
        out.reserve(values.size());
        for (const V& value : values)
        {
            out.push_back(static_cast<T>(value));
        }
        return out;
    }
};

// Every combination, the last generator's values varying fastest.
template <class... G>
struct CombinedValues
{
    std::tuple<G...> generators;

    template <class Tuple>
    std::vector<Tuple> To() const
    {
        return Product<Tuple>(std::index_sequence_for<G...>());
    }

private:
    template <class Tuple, std::size_t... I>
    std::vector<Tuple> Product(std::index_sequence<I...>) const
    {
        // Each generator is expanded once, straight into the type of its tuple element. A nested
        // Combine works the same way when that element is itself a tuple.
        const std::tuple<std::vector<std::tuple_element_t<I, Tuple>>...> lists{
            std::get<I>(generators).template To<std::tuple_element_t<I, Tuple>>()...};
        const std::size_t sizes[] = {std::get<I>(lists).size()...};
        // The product of the sizes. One empty generator makes it 0, so the loop below does not run
        // and no remainder by zero is taken.
        std::size_t total = 1;
        for (const std::size_t size : sizes)
        {
            total *= size;
        }
        std::vector<Tuple> out;
        out.reserve(total);
        for (std::size_t n = 0; n < total; ++n)
        {
            // Writes n as a number whose digit k has base sizes[k], the last digit being the
            // lowest. With sizes {2, 3} there are 6 tuples; for n = 4, k = 1 gives 4 % 3 = 1 with
            // rest 1, and k = 0 gives 1 % 2 = 1, so the tuple takes element 1 of both lists.
            std::size_t at[sizeof...(G)];
            std::size_t rest = n;
            // Counts down with an unsigned k: the test reads k before the decrement, so the body
            // sees the last index first and 0 last, and the loop ends without wrapping into the
            // body.
            for (std::size_t k = sizeof...(G); k-- > 0;)
            {
                at[k] = rest % sizes[k];
                rest /= sizes[k];
            }
            out.emplace_back(std::get<I>(lists)[at[I]]...);
        }
        return out;
    }
};

// One TEST_P, not yet bound to any value: how to build its test object, its suite hooks, and what
// its cases report.
template <class Fixture>
struct Pattern
{
    std::string name;
    CaseInfo info;
    // The same case marked Disabled. A pattern may belong to a disabled instantiation and an
    // enabled one at once, so the kind cannot be changed in info; Provide points each case at one
    // of the two.
    CaseInfo disabled;
    // Returns the base class, so that patterns with different generated classes fit in one
    // container; deletion goes through the virtual destructor of Test.
    std::unique_ptr<::testing::Test> (*make)();
    SuiteHook setUp;
    SuiteHook tearDown;
};

// The TEST_P patterns of a fixture, in the order they were declared; a deque, as the
// cases keep pointers to the infos.
template <class Fixture>
std::deque<Pattern<Fixture>>& Patterns()
{
    // Built on first use, so it makes no difference whether a TEST_P or an instantiation of the
    // fixture is initialised first. The position of a pattern in it is part of a case's index, so
    // entries may only be appended.
    static std::deque<Pattern<Fixture>> patterns;
    return patterns;
}

// Its constructor files the pattern of one TEST_P under the fixture and adds no case. A TEST_P
// whose fixture has no instantiation therefore runs nothing.
template <class Fixture, class Case>
struct PatternOf
{
    PatternOf(const char* suite, const char* name, const char* file, int line)
    {
        Patterns<Fixture>().push_back(Pattern<Fixture>{
            name, CaseInfo{name, file, line, KindOf(suite, name)},
            CaseInfo{name, file, line, CaseKind::Disabled},
            []() -> std::unique_ptr<::testing::Test> { return std::make_unique<Case>(); },
            &Case::TeluvSuiteSetUp, &Case::TeluvSuiteTearDown});
    }
};

// INSTANTIATE_TEST_SUITE_P: the values and their names now, the cases when the suite is
// made, so that patterns declared after it take part.
template <class Tag, class Fixture, std::uint64_t Hash>
class Instantiation
{
public:
    using Param = typename Fixture::ParamType;

    // Without a name generator a case is named by its index, so three values give 0, 1 and 2.
    template <class Generator>
    Instantiation(const char* path, const Generator& generator)
        : Instantiation(path, generator, [](const ::testing::TestParamInfo<Param>& info)
                        { return Decimal(info.index); })
    {
    }

    template <class Generator, class Namer>
    Instantiation(const char* path, const Generator& generator, Namer namer)
    {
        std::string_view suite = path;
        State& state = Get();
        // Looks at the whole path, so a DISABLED_ prefix of the instantiation disables its cases.
        // A DISABLED_ fixture or test name is covered by the pattern's own kind.
        state.disabled = StartsWith(path, "DISABLED_");
        // An empty prefix makes the macro pass "/Fixture"; without the slash the suite is called
        // just Fixture. The path holds at least that slash, so front() has a character to read.
        if (suite.front() == '/')
        {
            suite.remove_prefix(1);
        }
        // Values are converted to the parameter type here, while the module initialises, so a
        // generator is not kept and may refer to temporaries of the macro call.
        const std::vector<Param> values = generator.template To<Param>();
        state.values.assign(values.begin(), values.end());
        // Runs after the deque is filled, so values and names line up index by index, as Provide
        // and Run expect. The name generator is called once for each value.
        for (std::size_t index = 0; index < state.values.size(); ++index)
        {
            state.names.push_back(
                namer(::testing::TestParamInfo<Param>(state.values[index], index)));
        }
        NamedSuite<Hash>::Get(suite).AddProvider(&Provide);
    }

private:
    // A case's index packs two numbers: the pattern's position above bit 32 and the value's index
    // in the low 32 bits. Pattern 2 with value 5 becomes 2 * 2^32 + 5 = 8589934597; shifting right
    // by 32 gives 2 again, and the mask gives 5. This needs a std::size_t of 64 bits.
    static constexpr int kValueBits = 32;

    // Called for the suite's cases, by which time the patterns have been registered. It lists the
    // first pattern with each value, then the next pattern; with no values or no patterns it adds
    // nothing.
    static void Provide(std::vector<CaseEntry>& out)
    {
        const State& state = Get();
        std::size_t number = 0;
        for (const Pattern<Fixture>& pattern : Patterns<Fixture>())
        {
            for (std::size_t index = 0; index < state.values.size(); ++index)
            {
                // Either side can disable the case: the instantiation as a whole or this one
                // pattern.
                const bool disabled = state.disabled || pattern.info.kind == CaseKind::Disabled;
                out.push_back(CaseEntry{PathName(pattern.name + "/" + state.names[index]), &Run,
                                        (number << kValueBits) | index,
                                        disabled ? &pattern.disabled : &pattern.info});
            }
            // Advances with the loop over the patterns, so that it equals the position Run looks
            // up in Patterns.
            ++number;
        }
    }

    static void Run(TestContext&, std::size_t index)
    {
        const Pattern<Fixture>& pattern = Patterns<Fixture>()[index >> kValueBits];
        // Set before RunTest, as the suite set-up and the fixture's constructor may already call
        // GetParam().
        CurrentParam<Param>() = &Get().values[index & ((std::size_t(1) << kValueBits) - 1)];
        RunTest<Fixture, Hooks>(kNoOrdinal, pattern.make);
    }

    // The hooks of the pattern under way, which are the fixture's.
    struct Hooks
    {
        // The first pattern stands for all of them: each pattern's hook calls the static functions
        // of the same Fixture. front() has an element, because a case comes into being only from a
        // pattern.
        static void TeluvSuiteSetUp() { Patterns<Fixture>().front().setUp(); }
        static void TeluvSuiteTearDown() { Patterns<Fixture>().front().tearDown(); }
    };

    // Made when first used: an instantiation may be initialised before a static member of
    // its class template. A deque, as GetParam() returns a reference to the value (a bool
    // too).
    struct State
    {
        std::deque<Param> values;
        std::vector<std::string> names;
        bool disabled = false;
    };
    // One State per Tag. INSTANTIATE_TEST_SUITE_P declares a new tag type for each instantiation,
    // so two instantiations of one fixture keep their values and names apart.
    static State& Get()
    {
        static State state;
        return state;
    }
};

// ---- Typed tests ----------------------------------------------------------------------

constexpr std::uint64_t Mixed(std::uint64_t hash, std::size_t index)
{
    // Gives each type index its own suite hash. The factor is odd, so multiplying by it modulo
    // 2^64 maps different indices to different values, and the xor keeps them different for one
    // hash. The + 1 keeps index 0 from multiplying to 0, which would leave the suite's hash
    // unchanged.
    return hash ^ ((index + 1) * 0x9E3779B97F4A7C15ull);
}

// Declared only: the specialisation below handles a ::testing::Types list, and anything else fails
// to compile.
template <class Types, template <class> class Case, std::uint64_t Hash>
struct TypedCases;

template <class... T, template <class> class Case, std::uint64_t Hash>
struct TypedCases<::testing::Types<T...>, Case, Hash>
{
    TypedCases(const char* suite, const char* name, const char* file, int line)
    {
        // One info serves the case in each type's suite, as name and place are the same; static,
        // since the entries keep its address.
        static const CaseInfo info{name, file, line, KindOf(suite, name)};
        Add(suite, name, info, std::index_sequence_for<T...>());
    }

private:
    // Expands over the types and their positions together. For Types<int, long> and a suite S, it
    // adds the case with Run<int> to S/0 and the one with Run<long> to S/1. Another TYPED_TEST of
    // the same fixture has the same hashes, so its cases join those suites.
    template <std::size_t... I>
    static void Add(const char* suite, const char* name, const CaseInfo& info,
                    std::index_sequence<I...>)
    {
        (NamedSuite<Mixed(Hash, I)>::Get(std::string(suite) + "/" + Decimal(I))
             .Add(CaseEntry{PathName(name), &Run<T>, 0, &info}),
         ...);
    }

    // The type is part of the function, so the entry needs no index to find it. Each Fixture<Type>
    // is a fixture of its own and has its own SuiteState.
    template <class Type>
    static void Run(TestContext&, std::size_t)
    {
        RunTest<typename Case<Type>::TestFixture, Case<Type>>(
            kNoOrdinal, [] { return std::make_unique<Case<Type>>(); });
    }
};

// ---- Checks ---------------------------------------------------------------------------

template <class A, class B>
Result TextCompare(const char* text, const A* a, const B* b, bool equal, bool caseSensitive)
{
    // Two null pointers count as the same text, and a null pointer differs from any real text, the
    // empty one included. When neither is null, the value set here is replaced below.
    bool same = a == nullptr || b == nullptr ? a == b : true;
    if (a != nullptr && b != nullptr)
    {
        std::size_t i = 0;
        for (; a[i] != 0 && b[i] != 0; ++i)
        {
            auto x = a[i];
            auto y = b[i];
            if (!caseSensitive)
            {
                // Folds only A to Z; other letters, such as accented ones, must match exactly. The
                // cast returns to the character type, as the sum is at least an int.
                x = x >= 'A' && x <= 'Z' ? static_cast<A>(x - 'A' + 'a') : x;
                y = y >= 'A' && y <= 'Z' ? static_cast<B>(y - 'A' + 'a') : y;
            }
            if (x != y)
            {
                break;
            }
        }
        // True only if both texts ended together. For "ab" and "abc" the loop stops at 2, where
        // one has its terminator and the other 'c', so they differ. After a break neither
        // character is the terminator, which gives false as well.
        same = a[i] == 0 && b[i] == 0;
    }
    if (same == equal)
    {
        return {};
    }
    std::string out = text;
    out += " (";
    Detail::AppendOperand(out, a);
    out += " vs ";
    Detail::AppendOperand(out, b);
    out += ')';
    return Failed(std::move(out));
}

// Behind EXPECT_THAT. The matcher needs Match(value) and Describe(); the failure text joins the
// expression, the description and the value, so Describe must read as a continuation, such as "is
// empty".
template <class T, class M>
Result That(const char* text, const T& value, const M& matcher)
{
    if (static_cast<bool>(matcher.Match(value)))
    {
        return {};
    }
    std::string out = text;
    out += ' ';
    out += matcher.Describe();
    out += " (";
    Detail::AppendOperand(out, value);
    out += ')';
    return Failed(std::move(out));
}

// Behind the PRED checks. The predicate is called once, and on failure the text shows the call and
// then its values, separated by commas: Less(a, b) is false (5, 3), where a is 5 and b is 3.
template <class P, class... A>
Result Predicate(const char* text, const P& predicate, const A&... values)
{
    if (static_cast<bool>(predicate(values...)))
    {
        return {};
    }
    std::string out = text;
    out += " is false (";
    std::size_t index = 0;
    ((out += index++ == 0 ? "" : ", ", Detail::AppendOperand(out, values)), ...);
    out += ')';
    return Failed(std::move(out));
}

// Describes the exception being handled, so it is called from within a handler, as
// TELUV_GTEST_THREW does.
inline std::string Caught()
{
    std::string out;
    Detail::AppendCaught(out);
    return out;
}

// A streamable statement that does nothing: SUCCEED().
struct Ignored
{
    template <class T>
    const Ignored& operator<<(const T&) const
    {
        return *this;
    }
};

// ---- Death tests ----------------------------------------------------------------------
// The statement runs in the native death check's child; GoogleTest's predicates judge the
// wait status it ended with.

inline int WaitStatus(const CheckSupport::DeathEnd& end)
{
    // Builds the value that waitpid() would report, so that the W... macros can read it: an exit
    // code goes into the second byte, a signal into the low seven bits. Exit code 3 gives 768 and
    // signal 11 gives 11. Only the low byte of a code survives, as with a real process, so 256
    // becomes 0.
    return end.exited ? (end.code & 0xff) << 8 : end.signal & 0x7f;
}

// The predicate of EXPECT_DEATH: an end by a signal or with a code other than 0 counts as dying,
// while exit(0) does not.
struct Died
{
    bool operator()(int status) const { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }
};

// GoogleTest's death regex finds its match anywhere in standard error.
inline bool ErrorsMatch(const std::string& errors, std::string_view pattern)
{
    // The class [\s\S] takes in line ends, so the match may start on any line. The group keeps
    // alternatives together: without it, a|b would read as "anything, then a" or "b, then
    // anything".
    std::string anywhere = "[\\s\\S]*(?:";
    anywhere += pattern;
    anywhere += ")[\\s\\S]*";
    return MatchesRegex(errors, anywhere);
}

// Accepts a matcher or a pattern. Text is passed on as a std::string_view, for which the function
// above is an exact match and, not being a template, is preferred; this template therefore does
// not call itself.
template <class M>
bool ErrorsMatch(const std::string& errors, const M& matcher)
{
    if constexpr (Detail::IsMatcher<M>::value)
    {
        return static_cast<bool>(matcher.Match(errors));
    }
    else
    {
        return ErrorsMatch(errors, std::string_view(matcher));
    }
}

template <class Predicate, class M>
bool JudgeDeath(const CheckSupport::DeathRun& run, const Predicate& predicate, const M& matcher)
{
    const CheckSupport::DeathEnd end = CheckSupport::FinishDeath(run);
    // The statement must have ended the child itself: returning or throwing is a failure, whatever
    // the status. The order matters, as the status is looked at only when there was a child, and
    // the error output only once the predicate accepts.
    if (end.forked && !end.returned && !end.threw && predicate(WaitStatus(end)) &&
        ErrorsMatch(end.errors, matcher))
    {
        return true;
    }
    return CheckSupport::DeathFailed(end, true);
}

} // namespace Gtest
} // namespace Compat
} // namespace Teluv

namespace testing
{

// Gives a fixture its ParamType, which Instantiation reads, and GetParam(). It does not derive
// from Test, so an existing fixture can be combined with it.
template <class T>
class WithParamInterface
{
public:
    using ParamType = T;
    virtual ~WithParamInterface() = default;
    // Dereferences the pointer that Run sets, so it may be called only while a parameterised case
    // is under way, and on the thread that runs it. The reference stays valid after the case, as
    // the value lives in the instantiation's State.
    static const ParamType& GetParam() { return *::Teluv::Compat::Gtest::CurrentParam<T>(); }
};

template <class T>
class TestWithParam : public Test, public WithParamInterface<T>
{
};

template <class... A>
::Teluv::Compat::Gtest::ValueArray<std::decay_t<A>...> Values(const A&... values)
{
    return {std::tuple<std::decay_t<A>...>(values...)};
}

// Copies the elements, so the container may be a temporary.
template <class Container>
auto ValuesIn(const Container& container)
{
    using V = std::decay_t<decltype(*std::begin(container))>;
    return ::Teluv::Compat::Gtest::ValueList<V>{
        std::vector<V>(std::begin(container), std::end(container))};
}

// Chosen for a built-in array, as it is more specialised than the container overload.
template <class T, std::size_t N>
::Teluv::Compat::Gtest::ValueList<T> ValuesIn(const T (&array)[N])
{
    return {std::vector<T>(array, array + N)};
}

template <class Iterator>
auto ValuesIn(Iterator begin, Iterator end)
{
    using V = std::decay_t<decltype(*begin)>;
    return ::Teluv::Compat::Gtest::ValueList<V>{std::vector<V>(begin, end)};
}

// Half-open: begin is included, end is not. Range(1, 10, 4) gives 1, 5 and 9, since 13 is no
// longer below 10; begin == end gives no values. The step must move the value upwards, as only
// value < end ends the loop.
template <class T, class Step = int>
::Teluv::Compat::Gtest::ValueList<T> Range(T begin, T end, Step step = 1)
{
    ::Teluv::Compat::Gtest::ValueList<T> list;
    for (T value = begin; value < end; value = static_cast<T>(value + step))
    {
        list.values.push_back(value);
    }
    return list;
}

inline ::Teluv::Compat::Gtest::ValueList<bool> Bool()
{
    return {{false, true}};
}

// Copies the generators; they are expanded only in To<Tuple>(), when the fixture's tuple type is
// known.
template <class... G>
::Teluv::Compat::Gtest::CombinedValues<G...> Combine(const G&... generators)
{
    return {std::tuple<G...>(generators...)};
}

// ---- Matchers (GoogleMock's common ones) --------------------------------------------------

namespace TeluvMatchers
{

// Applies a relation with the tested value on the left, so Lt(5) matches 3 because 3 < 5. words
// ends with a space, as the expected value is appended to it directly.
template <class Relation, class E>
struct RelationMatcher
{
    E expected;
    const char* words;
    template <class T>
    bool Match(const T& value) const
    {
        return Relation::Apply(value, expected);
    }
    std::string Describe() const
    {
        std::string out = words;
        ::Teluv::Compat::AppendOperand(out, expected);
        return out;
    }
};

// null is the wanted answer: with true it matches a null value, with false a non-null one. Works
// for anything that compares with nullptr, smart pointers included.
struct IsNullMatcher
{
    bool null;
    template <class T>
    bool Match(const T& value) const
    {
        return (value == nullptr) == null;
    }
    std::string Describe() const { return null ? "is null" : "is not null"; }
};

struct IsEmptyMatcher
{
    template <class T>
    bool Match(const T& value) const
    {
        return std::empty(value);
    }
    std::string Describe() const { return "is empty"; }
};

struct AnythingMatcher
{
    template <class T>
    bool Match(const T&) const
    {
        return true;
    }
    std::string Describe() const { return "is anything"; }
};

// anywhere selects between a match of the whole text and one of any part of it. The value must
// convert explicitly to std::string, so a C string may not be null.
struct RegexMatcher
{
    std::string pattern;
    bool anywhere;
    template <class T>
    bool Match(const T& value) const
    {
        const std::string text(value);
        return anywhere ? ::Teluv::Compat::Gtest::ErrorsMatch(text, std::string_view(pattern))
                        : ::Teluv::MatchesRegex(text, pattern);
    }
    std::string Describe() const
    {
        return (anywhere ? "contains regex " : "matches regex ") + pattern;
    }
};

// Compares by length and content, so null characters inside a std::string count, unlike in
// TextCompare. equal is the outcome wanted, and caseSensitive false folds A to Z on both sides.
struct TextMatcher
{
    std::string expected;
    bool equal;
    bool caseSensitive;
    template <class T>
    bool Match(const T& value) const
    {
        const std::string text(value);
        // Different lengths settle the answer at once and keep the loop from reading beyond the
        // shorter text; same also stops the loop at the first difference.
        bool same = text.size() == expected.size();
        for (std::size_t i = 0; same && i < text.size(); ++i)
        {
            char x = text[i];
            char y = expected[i];
            if (!caseSensitive)
            {
                x = x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x;
                y = y >= 'A' && y <= 'Z' ? static_cast<char>(y - 'A' + 'a') : y;
            }
            same = x == y;
        }
        return same == equal;
    }
    std::string Describe() const
    {
        std::string out = equal ? "is equal to " : "is not equal to ";
        out += caseSensitive ? "" : "(ignoring case) ";
        ::Teluv::Detail::AppendOperand(out, expected);
        return out;
    }
};

// An empty range matches, as it has no element to refuse.
template <class M>
struct EachMatcher
{
    M matcher;
    template <class T>
    bool Match(const T& range) const
    {
        for (const auto& element : range)
        {
            if (!::Teluv::Detail::MatchesElement(matcher, element))
            {
                return false;
            }
        }
        return true;
    }
    std::string Describe() const
    {
        std::string out = "only holds elements that ";
        ::Teluv::Detail::AppendExpected(out, matcher);
        return out;
    }
};

// One matcher for both kinds of closeness; the sign of the tolerance chooses between them.
template <class F>
struct FloatingMatcher
{
    F expected;
    F tolerance; // negative: four ULPs
    template <class T>
    bool Match(const T& value) const
    {
        if (tolerance < 0)
        {
            return ::Teluv::Compat::WithinUlps(static_cast<F>(value), expected, 4);
        }
        // Subtracts the smaller from the larger, so the difference is not negative, and the limit
        // itself is accepted: DoubleNear(1.0, 0.25) matches 1.25.
        const F difference = value > expected ? value - expected : expected - value;
        return difference <= tolerance;
    }
    std::string Describe() const
    {
        std::string out = "is approximately ";
        ::Teluv::Detail::AppendOperand(out, expected);
        return out;
    }
};

// Matches element by element, in order, and requires equal lengths. The range needs only iterators
// with ++ and ==, not a size.
template <class V>
struct ArrayMatcher
{
    std::vector<V> expected;
    template <class T>
    bool Match(const T& range) const
    {
        auto at = std::begin(range);
        for (const V& element : expected)
        {
            // The end is tested before the element is read. {1, 2, 3} against a range of two stops
            // here with false.
            if (at == std::end(range) || !::Teluv::Detail::MatchesElement(element, *at))
            {
                return false;
            }
            ++at;
        }
        // Catches a range that is too long: {1, 2} against 1, 2, 3 leaves the iterator on 3. With
        // no expected elements, only an empty range matches.
        return at == std::end(range);
    }
    std::string Describe() const
    {
        std::string out = "has elements ";
        ::Teluv::Detail::AppendOperand(out, expected);
        return out;
    }
};

} // namespace TeluvMatchers

// Defines one function template per relation. The operand is taken by value, so a string literal
// arrives as a const char* and the matcher holds the pointer, not the text.
#define TELUV_GTEST_RELATION_MATCHER(Name, Relation, words)                                        \
    template <class E>                                                                             \
    TeluvMatchers::RelationMatcher<::Teluv::Compat::Relation, E> Name(E expected)                  \
    {                                                                                              \
        return {expected, words};                                                                  \
    }
TELUV_GTEST_RELATION_MATCHER(Eq, Equal, "is equal to ")
TELUV_GTEST_RELATION_MATCHER(Ne, NotEqual, "is not equal to ")
TELUV_GTEST_RELATION_MATCHER(Lt, Less, "is < ")
TELUV_GTEST_RELATION_MATCHER(Le, LessEqual, "is <= ")
TELUV_GTEST_RELATION_MATCHER(Gt, Greater, "is > ")
TELUV_GTEST_RELATION_MATCHER(Ge, GreaterEqual, "is >= ")
#undef TELUV_GTEST_RELATION_MATCHER

inline TeluvMatchers::IsNullMatcher IsNull()
{
    return {true};
}
inline TeluvMatchers::IsNullMatcher NotNull()
{
    return {false};
}
inline TeluvMatchers::IsEmptyMatcher IsEmpty()
{
    return {};
}
// Internal linkage: a module that can be unloaded defines no shared object of its own.
constexpr TeluvMatchers::AnythingMatcher _{};
inline TeluvMatchers::RegexMatcher MatchesRegex(std::string pattern)
{
    return {std::move(pattern), false};
}
inline TeluvMatchers::RegexMatcher ContainsRegex(std::string pattern)
{
    return {std::move(pattern), true};
}
inline TeluvMatchers::TextMatcher StrEq(std::string text)
{
    return {std::move(text), true, true};
}
inline TeluvMatchers::TextMatcher StrNe(std::string text)
{
    return {std::move(text), false, true};
}
inline TeluvMatchers::TextMatcher StrCaseEq(std::string text)
{
    return {std::move(text), true, false};
}
inline TeluvMatchers::TextMatcher StrCaseNe(std::string text)
{
    return {std::move(text), false, false};
}
template <class T>
auto HasSubstr(T&& text)
{
    return ::Teluv::Matchers::Contains(std::forward<T>(text));
}
// Stores a decayed copy of the argument, so a matcher built from a temporary does not refer to it
// later.
template <class M>
TeluvMatchers::EachMatcher<std::decay_t<M>> Each(M&& matcher)
{
    return {std::forward<M>(matcher)};
}
// The negative tolerance selects the comparison in units in the last place.
inline TeluvMatchers::FloatingMatcher<double> DoubleEq(double expected)
{
    return {expected, -1.0};
}
inline TeluvMatchers::FloatingMatcher<float> FloatEq(float expected)
{
    return {expected, -1.0f};
}
inline TeluvMatchers::FloatingMatcher<double> DoubleNear(double expected, double tolerance)
{
    return {expected, tolerance};
}
inline TeluvMatchers::FloatingMatcher<float> FloatNear(float expected, float tolerance)
{
    return {expected, tolerance};
}
template <class Container>
auto ElementsAreArray(const Container& container)
{
    using V = std::decay_t<decltype(*std::begin(container))>;
    return TeluvMatchers::ArrayMatcher<V>{
        std::vector<V>(std::begin(container), std::end(container))};
}
// A braced list cannot be deduced as a Container, so ElementsAreArray({1, 2}) needs this overload.
template <class V>
TeluvMatchers::ArrayMatcher<V> ElementsAreArray(std::initializer_list<V> elements)
{
    return {std::vector<V>(elements)};
}
using ::Teluv::Matchers::AllOf;
using ::Teluv::Matchers::AnyOf;
using ::Teluv::Matchers::Contains;
using ::Teluv::Matchers::ElementsAre;
using ::Teluv::Matchers::EndsWith;
using ::Teluv::Matchers::Not;
using ::Teluv::Matchers::SizeIs;
using ::Teluv::Matchers::StartsWith;
using ::Teluv::Matchers::UnorderedElementsAre;

// ---- Death test predicates ----------------------------------------------------------------

class ExitedWithCode
{
public:
    explicit ExitedWithCode(int code) : mCode(code) {}
    bool operator()(int status) const { return WIFEXITED(status) && WEXITSTATUS(status) == mCode; }

private:
    int mCode;
};

// Predicate for EXPECT_EXIT: true only for an end by this very signal, so a child that exits with
// the same number does not match.
class KilledBySignal
{
public:
    explicit KilledBySignal(int signal) : mSignal(signal) {}
    bool operator()(int status) const { return WIFSIGNALED(status) && WTERMSIG(status) == mSignal; }

private:
    int mSignal;
};

} // namespace testing

// ---- Declaring tests ------------------------------------------------------------------

#define TELUV_GTEST_CLASS(Suite, Name) TeluvGtest_##Suite##_##Name
// Common part of the generated classes. The hooks are static members of the derived class, which
// gives them access to protected members of the fixture, and they call both spellings.
// TeluvDetailFunction ignores its argument and names the case, so a location taken inside the body
// shows Suite.Name, not TestBody. The macro must come after TeluvCompatFixture is declared.
#define TELUV_GTEST_HEAD(Suite, Name)                                                              \
public:                                                                                            \
    static void TeluvSuiteSetUp()                                                                  \
    {                                                                                              \
        TeluvCompatFixture::SetUpTestSuite();                                                      \
        TeluvCompatFixture::SetUpTestCase();                                                       \
    }                                                                                              \
    static void TeluvSuiteTearDown()                                                               \
    {                                                                                              \
        TeluvCompatFixture::TearDownTestSuite();                                                   \
        TeluvCompatFixture::TearDownTestCase();                                                    \
    }                                                                                              \
    static constexpr const char* TeluvDetailFunction(const char*) noexcept                         \
    {                                                                                              \
        return #Suite "." #Name;                                                                   \
    }                                                                                              \
    [[maybe_unused]] static constexpr const char* TeluvDetailCaseName = #Suite "." #Name;          \
                                                                                                   \
private:                                                                                           \
    void TestBody() override;

// Declares the class, registers it through a static object and ends with the head of TestBody, so
// the braces the user writes become its body. The names are joined with an underscore: TEST(A_B,
// C) and TEST(A, B_C) would both declare TeluvGtest_A_B_C and cannot stand in one scope.
#define TELUV_GTEST_SINGLE(Suite, Name, Fixture)                                                   \
    class TELUV_GTEST_CLASS(Suite, Name) : public Fixture                                          \
    {                                                                                              \
        using TeluvCompatFixture = Fixture;                                                        \
        TELUV_GTEST_HEAD(Suite, Name)                                                              \
    };                                                                                             \
    [[maybe_unused]] static const ::Teluv::Compat::Gtest::Single<                                  \
        TELUV_GTEST_CLASS(Suite, Name), Fixture, ::Teluv::Compat::HashText(#Suite)>                \
        TELUV_DETAIL_CAT(teluvGtestRegistration_, TELUV_GTEST_CLASS(Suite, Name))(                 \
            #Suite, #Name, __FILE__, __LINE__);                                                    \
    void TELUV_GTEST_CLASS(Suite, Name)::TestBody()

#define TEST(Suite, Name) TELUV_GTEST_SINGLE(Suite, Name, ::testing::Test)
// The fixture's name is also the suite's name, so a fixture must be named here without a
// namespace, as it becomes part of an identifier.
#define TEST_F(Fixture, Name) TELUV_GTEST_SINGLE(Fixture, Name, Fixture)
#define GTEST_TEST(Suite, Name) TEST(Suite, Name)

// Like TEST_F, but the static object files a pattern with the fixture; cases come from
// INSTANTIATE_TEST_SUITE_P, which may stand before or after it.
#define TEST_P(Fixture, Name)                                                                      \
    class TELUV_GTEST_CLASS(Fixture, Name) : public Fixture                                        \
    {                                                                                              \
        using TeluvCompatFixture = Fixture;                                                        \
        TELUV_GTEST_HEAD(Fixture, Name)                                                            \
    };                                                                                             \
    [[maybe_unused]] static const ::Teluv::Compat::Gtest::PatternOf<                               \
        Fixture, TELUV_GTEST_CLASS(Fixture, Name)>                                                 \
        TELUV_DETAIL_CAT(teluvGtestPattern_, TELUV_GTEST_CLASS(Fixture, Name))(                    \
            #Fixture, #Name, __FILE__, __LINE__);                                                  \
    void TELUV_GTEST_CLASS(Fixture, Name)::TestBody()

// The struct is declared only to be a type of its own for this instantiation and is not defined.
// The variable arguments are the generator and, if given, the name generator, and go to the
// matching constructor.
#define INSTANTIATE_TEST_SUITE_P(Prefix, Fixture, ...)                                             \
    struct TeluvGtestInstance_##Prefix##_##Fixture;                                                \
    [[maybe_unused]] static const ::Teluv::Compat::Gtest::Instantiation<                           \
        TeluvGtestInstance_##Prefix##_##Fixture, Fixture,                                          \
        ::Teluv::Compat::HashText(#Prefix "/" #Fixture)>                                           \
        teluvGtestInstantiation_##Prefix##_##Fixture(#Prefix "/" #Fixture, __VA_ARGS__)
#define INSTANTIATE_TEST_CASE_P(Prefix, Fixture, ...)                                              \
    INSTANTIATE_TEST_SUITE_P(Prefix, Fixture, __VA_ARGS__)
// GoogleTest asks for this when a TEST_P suite has no instantiation; nothing to allow here.
#define GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Fixture) static_assert(true, "")

// Variadic, because the commas in Types<int, long> would otherwise split it into several
// arguments. The alias must precede the TYPED_TESTs of the fixture, which look it up by name.
#define TYPED_TEST_SUITE(Fixture, ...) using TeluvGtestTypes_##Fixture = __VA_ARGS__
#define TYPED_TEST_CASE(Fixture, ...) TYPED_TEST_SUITE(Fixture, __VA_ARGS__)
// Generates a class template, so the body is compiled once for each type of the list. The base
// depends on the template parameter: the body reaches fixture members through this-> or
// TestFixture::, and sees its type as TypeParam.
#define TYPED_TEST(Fixture, Name)                                                                  \
    template <class TeluvGtestTypeParam>                                                           \
    class TELUV_GTEST_CLASS(Fixture, Name) : public Fixture<TeluvGtestTypeParam>                   \
    {                                                                                              \
    public:                                                                                        \
        using TypeParam = TeluvGtestTypeParam;                                                     \
        using TestFixture = Fixture<TeluvGtestTypeParam>;                                          \
        using TeluvCompatFixture = TestFixture;                                                    \
        TELUV_GTEST_HEAD(Fixture, Name)                                                            \
    };                                                                                             \
    [[maybe_unused]] static const ::Teluv::Compat::Gtest::TypedCases<                              \
        TeluvGtestTypes_##Fixture, TELUV_GTEST_CLASS(Fixture, Name),                               \
        ::Teluv::Compat::HashText(#Fixture)>                                                       \
        TELUV_DETAIL_CAT(teluvGtestTyped_, TELUV_GTEST_CLASS(Fixture, Name))(                      \
            #Fixture, #Name, __FILE__, __LINE__);                                                  \
    template <class TeluvGtestTypeParam>                                                           \
    void TELUV_GTEST_CLASS(Fixture, Name)<TeluvGtestTypeParam>::TestBody()

// ---- Assertions -----------------------------------------------------------------------

#define TELUV_GTEST_EXPECT ::Teluv::Compat::Outcome::Expectation
#define TELUV_GTEST_ASSERT ::Teluv::Compat::Outcome::Fatal

// The condition appears both as text and as a value. As it has passed through EXPECT_TRUE first,
// macros in it are already expanded when # turns it into text.
#define TELUV_GTEST_TRUTH(outcome, condition, wanted)                                              \
    TELUV_COMPAT_CHECK(outcome, ::Teluv::Compat::Truth(#condition, condition, wanted))
#define EXPECT_TRUE(condition) TELUV_GTEST_TRUTH(TELUV_GTEST_EXPECT, condition, true)
#define EXPECT_FALSE(condition) TELUV_GTEST_TRUTH(TELUV_GTEST_EXPECT, condition, false)
#define ASSERT_TRUE(condition) TELUV_GTEST_TRUTH(TELUV_GTEST_ASSERT, condition, true)
#define ASSERT_FALSE(condition) TELUV_GTEST_TRUTH(TELUV_GTEST_ASSERT, condition, false)

// Relation names the comparison, and symbol is only for the message. With LIMIT defined as 8,
// EXPECT_EQ(LIMIT, n) gives the text "8 == n".
#define TELUV_GTEST_COMPARE(outcome, Relation, symbol, a, b)                                       \
    TELUV_COMPAT_CHECK(outcome,                                                                    \
                       (::Teluv::Compat::Compare<::Teluv::Compat::Relation>(                   \
                                #a " " #symbol " " #b, a, b)))
#define EXPECT_EQ(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_EXPECT, Equal, ==, a, b)
#define EXPECT_NE(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_EXPECT, NotEqual, !=, a, b)
#define EXPECT_LT(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_EXPECT, Less, <, a, b)
#define EXPECT_LE(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_EXPECT, LessEqual, <=, a, b)
#define EXPECT_GT(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_EXPECT, Greater, >, a, b)
#define EXPECT_GE(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_EXPECT, GreaterEqual, >=, a, b)
#define ASSERT_EQ(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_ASSERT, Equal, ==, a, b)
#define ASSERT_NE(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_ASSERT, NotEqual, !=, a, b)
#define ASSERT_LT(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_ASSERT, Less, <, a, b)
#define ASSERT_LE(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_ASSERT, LessEqual, <=, a, b)
#define ASSERT_GT(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_ASSERT, Greater, >, a, b)
#define ASSERT_GE(a, b) TELUV_GTEST_COMPARE(TELUV_GTEST_ASSERT, GreaterEqual, >=, a, b)

// check is the name of the calling macro and becomes the start of the failure text, as in
// EXPECT_STREQ(a, b). The two flags are the outcome wanted and whether case counts.
#define TELUV_GTEST_TEXT(outcome, check, a, b, equal, caseSensitive)                               \
    TELUV_COMPAT_CHECK(outcome, ::Teluv::Compat::Gtest::TextCompare(#check "(" #a ", " #b ")", a, \
                                                                    b, equal, caseSensitive))
#define EXPECT_STREQ(a, b) TELUV_GTEST_TEXT(TELUV_GTEST_EXPECT, EXPECT_STREQ, a, b, true, true)
#define EXPECT_STRNE(a, b) TELUV_GTEST_TEXT(TELUV_GTEST_EXPECT, EXPECT_STRNE, a, b, false, true)
#define EXPECT_STRCASEEQ(a, b)                                                                     \
    TELUV_GTEST_TEXT(TELUV_GTEST_EXPECT, EXPECT_STRCASEEQ, a, b, true, false)
#define EXPECT_STRCASENE(a, b)                                                                     \
    TELUV_GTEST_TEXT(TELUV_GTEST_EXPECT, EXPECT_STRCASENE, a, b, false, false)
#define ASSERT_STREQ(a, b) TELUV_GTEST_TEXT(TELUV_GTEST_ASSERT, ASSERT_STREQ, a, b, true, true)
#define ASSERT_STRNE(a, b) TELUV_GTEST_TEXT(TELUV_GTEST_ASSERT, ASSERT_STRNE, a, b, false, true)
#define ASSERT_STRCASEEQ(a, b)                                                                     \
    TELUV_GTEST_TEXT(TELUV_GTEST_ASSERT, ASSERT_STRCASEEQ, a, b, true, false)
#define ASSERT_STRCASENE(a, b)                                                                     \
    TELUV_GTEST_TEXT(TELUV_GTEST_ASSERT, ASSERT_STRCASENE, a, b, false, false)

// GoogleTest compares in the named type, and its tolerance in double.
#define TELUV_GTEST_ULP(mode, type, a, b)                                                          \
    TELUV_DETAIL_VERIFY(mode, #a " == " #b,                                                        \
                        ::Teluv::CheckSupport::IsWithinUlps(#a, #b, static_cast<type>(a),          \
                                                            static_cast<type>(b), 4))
#define EXPECT_FLOAT_EQ(a, b) TELUV_GTEST_ULP(TELUV_DETAIL_EXPECTATION, float, a, b)
#define EXPECT_DOUBLE_EQ(a, b) TELUV_GTEST_ULP(TELUV_DETAIL_EXPECTATION, double, a, b)
#define ASSERT_FLOAT_EQ(a, b) TELUV_GTEST_ULP(TELUV_DETAIL_FATAL, float, a, b)
#define ASSERT_DOUBLE_EQ(a, b) TELUV_GTEST_ULP(TELUV_DETAIL_FATAL, double, a, b)
// The text is built from the operands as written: EXPECT_NEAR(x, 2.0, 0.5) reports "|x - 2.0| <=
// 0.5".
#define TELUV_GTEST_NEAR(mode, a, b, tolerance)                                                    \
    TELUV_DETAIL_VERIFY(mode, "|" #a " - " #b "| <= " #tolerance,                                  \
                        ::Teluv::CheckSupport::IsNear("|" #a " - " #b "| <= " #tolerance,          \
                                                      static_cast<double>(a),                      \
                                                      static_cast<double>(b),                      \
                                                      static_cast<double>(tolerance)))
#define EXPECT_NEAR(a, b, tolerance) TELUV_GTEST_NEAR(TELUV_DETAIL_EXPECTATION, a, b, tolerance)
#define ASSERT_NEAR(a, b, tolerance) TELUV_GTEST_NEAR(TELUV_DETAIL_FATAL, a, b, tolerance)

// The statement runs in a lambda, so that a check can follow it with `<<`; what it throws
// is told apart there. A failed check inside it is the test's own outcome and goes on.
#define TELUV_GTEST_THROWS(outcome, statement, handlers, otherwise, nothing)                       \
    TELUV_COMPAT_CHECK(outcome, [&]() -> ::Teluv::Compat::Result {                                 \
        try                                                                                        \
        {                                                                                          \
            statement;                                                                             \
        }                                                                                          \
        handlers catch (...)                                                                       \
        {                                                                                          \
            ::Teluv::CheckSupport::RethrowOutcome();                                               \
            otherwise                                                                              \
        }                                                                                          \
        return nothing;                                                                            \
    }())
// Contains the return itself, as it is put into the handler as a whole statement. Its argument is
// used only as text: "f() throws nothing" plus what was caught.
#define TELUV_GTEST_THREW(statement)                                                               \
    return ::Teluv::Compat::Failed(::std::string(#statement " (threw ") +                          \
                                   ::Teluv::Compat::Gtest::Caught() + ")");
// The typed handler stands before catch (...) and takes a reference, so types derived from the one
// named pass too. Any other exception reaches the general handler and is reported with what was
// thrown.
#define TELUV_GTEST_THROW(outcome, statement, type)                                                \
    TELUV_GTEST_THROWS(outcome, statement, catch (const type&) { return {}; },                     \
                       TELUV_GTEST_THREW(statement throws type),                                   \
                       ::Teluv::Compat::Failed(#statement " throws " #type " (nothing thrown)"))
// No typed handler; an exception that gets past RethrowOutcome makes the check pass, and reaching
// the end of the statement makes it fail.
#define TELUV_GTEST_ANY_THROW(outcome, statement)                                                  \
    TELUV_GTEST_THROWS(outcome, statement, , return {};,                                           \
                       ::Teluv::Compat::Failed(#statement " throws (nothing thrown)"))
// The reverse case: reaching the end yields an empty, passing Result, and an exception becomes the
// failure text.
#define TELUV_GTEST_NO_THROW(outcome, statement)                                                   \
    TELUV_GTEST_THROWS(outcome, statement, , TELUV_GTEST_THREW(statement throws nothing),          \
                       ::Teluv::Compat::Result{})
#define EXPECT_THROW(statement, type) TELUV_GTEST_THROW(TELUV_GTEST_EXPECT, statement, type)
#define ASSERT_THROW(statement, type) TELUV_GTEST_THROW(TELUV_GTEST_ASSERT, statement, type)
#define EXPECT_ANY_THROW(statement) TELUV_GTEST_ANY_THROW(TELUV_GTEST_EXPECT, statement)
#define ASSERT_ANY_THROW(statement) TELUV_GTEST_ANY_THROW(TELUV_GTEST_ASSERT, statement)
#define EXPECT_NO_THROW(statement) TELUV_GTEST_NO_THROW(TELUV_GTEST_EXPECT, statement)
#define ASSERT_NO_THROW(statement) TELUV_GTEST_NO_THROW(TELUV_GTEST_ASSERT, statement)

// A fatal failure inside the statement (an ASSERT_ in a helper) becomes this check's
// failure: the test goes on after EXPECT_, as in GoogleTest, and ends after ASSERT_.
#define TELUV_GTEST_NO_FATAL(outcome, statement)                                                   \
    TELUV_COMPAT_CHECK(outcome, [&]() -> ::Teluv::Compat::Result {                                 \
        try                                                                                        \
        {                                                                                          \
            statement;                                                                             \
        }                                                                                          \
        catch (const ::Teluv::TestFailure& teluvCompatFailure)                                     \
        {                                                                                          \
            ::Teluv::Compat::Gtest::FatalFailure() = true;                                         \
            return ::Teluv::Compat::Failed(                                                        \
                ::std::string(#statement " has no fatal failure (") +                              \
                ::kestova::utility::UTF16ToUTF8(teluvCompatFailure.Message()) + ")");              \
        }                                                                                          \
        return {};                                                                                 \
    }())
// The flag set in the handler stays set, so HasFatalFailure() answers true for the rest of the
// test even though its body goes on. Exceptions other than TestFailure are not caught here and
// leave the check.
#define EXPECT_NO_FATAL_FAILURE(statement) TELUV_GTEST_NO_FATAL(TELUV_GTEST_EXPECT, statement)
#define ASSERT_NO_FATAL_FAILURE(statement) TELUV_GTEST_NO_FATAL(TELUV_GTEST_ASSERT, statement)

// The matcher is variadic, so that commas in its template arguments do not split it.
#define EXPECT_THAT(value, ...)                                                                    \
    TELUV_COMPAT_CHECK(TELUV_GTEST_EXPECT,                                                         \
                       ::Teluv::Compat::Gtest::That(#value, value, __VA_ARGS__))
#define ASSERT_THAT(value, ...)                                                                    \
    TELUV_COMPAT_CHECK(TELUV_GTEST_ASSERT,                                                         \
                       ::Teluv::Compat::Gtest::That(#value, value, __VA_ARGS__))

// The arguments after the predicate are used twice, as text for the message and as values for the
// call.
#define TELUV_GTEST_PRED(outcome, predicate, ...)                                                  \
    TELUV_COMPAT_CHECK(outcome, ::Teluv::Compat::Gtest::Predicate(#predicate "(" #__VA_ARGS__ ")", \
                                                                  predicate, __VA_ARGS__))
#define EXPECT_PRED1(predicate, a) TELUV_GTEST_PRED(TELUV_GTEST_EXPECT, predicate, a)
#define EXPECT_PRED2(predicate, a, b) TELUV_GTEST_PRED(TELUV_GTEST_EXPECT, predicate, a, b)
#define EXPECT_PRED3(predicate, a, b, c) TELUV_GTEST_PRED(TELUV_GTEST_EXPECT, predicate, a, b, c)
#define ASSERT_PRED1(predicate, a) TELUV_GTEST_PRED(TELUV_GTEST_ASSERT, predicate, a)
#define ASSERT_PRED2(predicate, a, b) TELUV_GTEST_PRED(TELUV_GTEST_ASSERT, predicate, a, b)
#define ASSERT_PRED3(predicate, a, b, c) TELUV_GTEST_PRED(TELUV_GTEST_ASSERT, predicate, a, b, c)

#define ADD_FAILURE()                                                                              \
    ::Teluv::Compat::Failure("Failed", TELUV_DETAIL_LOCATION(false), TELUV_GTEST_EXPECT)
// Builds the location from the caller's file and line, for helpers that report a failure on behalf
// of another place; the function name still comes from where the macro is used.
#define ADD_FAILURE_AT(file, line)                                                                 \
    ::Teluv::Compat::Failure(                                                                      \
        "Failed",                                                                                  \
        ::Teluv::CheckSupport::Location{file, line, TeluvDetailFunction(__func__), false},         \
        TELUV_GTEST_EXPECT)
#define FAIL() ::Teluv::Compat::Failure("Failed", TELUV_DETAIL_LOCATION(true), TELUV_GTEST_ASSERT)
#define GTEST_FAIL() FAIL()
// Gives an object whose << returns itself, so a streamed message compiles. The operands are
// evaluated but printed nowhere.
#define SUCCEED() ::Teluv::Compat::Gtest::Ignored()
#define GTEST_SUCCEED() SUCCEED()
#define GTEST_SKIP()                                                                               \
    ::Teluv::Compat::Failure("", TELUV_DETAIL_LOCATION(false), ::Teluv::Compat::Outcome::Skip)
#define SCOPED_TRACE(message) TELUV_SCOPED_TRACE(message)

// A lambda holds the statement, so that a return in it ends the statement, not the test.
#define TELUV_GTEST_DEATH(mode, statement, predicate, matcher)                                     \
    TELUV_DETAIL_DYING(mode, #statement " dies", [&]() { statement; }(),                           \
                       ::Teluv::Compat::Gtest::JudgeDeath, predicate, matcher)
// Uses Died as the predicate, so any signal or non-zero exit code will do. matcher is a regular
// expression searched for in the error output, or a matcher applied to the whole of it.
#define EXPECT_DEATH(statement, matcher)                                                           \
    TELUV_GTEST_DEATH(TELUV_DETAIL_EXPECTATION, statement, ::Teluv::Compat::Gtest::Died(),         \
                      matcher)
#define ASSERT_DEATH(statement, matcher)                                                           \
    TELUV_GTEST_DEATH(TELUV_DETAIL_FATAL, statement, ::Teluv::Compat::Gtest::Died(), matcher)
// Leaves the judgement of the wait status to the caller's predicate, such as ExitedWithCode(3), or
// any callable that takes the int.
#define EXPECT_EXIT(statement, predicate, matcher)                                                 \
    TELUV_GTEST_DEATH(TELUV_DETAIL_EXPECTATION, statement, predicate, matcher)
#define ASSERT_EXIT(statement, predicate, matcher)                                                 \
    TELUV_GTEST_DEATH(TELUV_DETAIL_FATAL, statement, predicate, matcher)
// The same as the plain death checks: there is no branch that leaves the statement out.
#define EXPECT_DEATH_IF_SUPPORTED(statement, matcher) EXPECT_DEATH(statement, matcher)
#define ASSERT_DEATH_IF_SUPPORTED(statement, matcher) ASSERT_DEATH(statement, matcher)
// Evaluates the value and drops it; name is not used, so no setting changes.
#define GTEST_FLAG_SET(name, value) static_cast<void>(value)
