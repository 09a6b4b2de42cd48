#pragma once

// Declares test cases from function bodies, groups them into suites and registers every
// top-level test while the module is being initialised, with no factory written by hand:
//
//   TELUV_SUITE(Arithmetic)
//   {
//       TELUV_SUITE(Integers)
//       {
//           TELUV_CASE(Add)
//           {
//               TELUV_CHECK_EQ(2 + 2, 4);
//           }
//           TELUV_CASE("Trace a line", context)
//           {
//               context.TraceOut() << u"traced\n";
//           }
//       }
//   }
//
// A suite is a namespace, so one suite may be continued later in the file and in other
// files of the module; a case or suite written outside every suite is a top-level test of
// its own, registered under its name. Fixtures, table rows, type lists, skipping, expected
// failures and disabled cases are declared here too; sections are in Sections.h. What this
// defines is compiled into the client module and not exported from it; the suite tree and
// the run of a case are in the library.
#include <Teluv/Checks/CaseRun.h>
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Text.h>
#include <Teluv/Checks/Values.h>
#include <Teluv/Sections.h>
#include <Teluv/Tags.h>
#include <Teluv/TestFactory.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Teluv
{
class Test;

// What the declarations need of the library: the suite tree they build while the module
// is initialised, and the nodes a factory makes of it. Out of line, so that a file of many
// cases compiles none of it.
namespace CheckSupport
{

struct CaseEntry
{
    Text name;
    CaseRun run;
    std::size_t index;
    const CaseInfo* info;
};

// A new node of the tree for the case: a case that runs through RunCase, or a disabled one.
TELUV_API Test* MakeCase(const CaseEntry& entry);

// "name[row]", or "name[index]" for a row without a name.
TELUV_API Text RowCaseName(const char* name, const char* row, std::size_t index);
// "name[type]", the type as written in `types`, the list of `count` types as the
// preprocessor wrote it; "name[index]" when the list does not split into `count` types at
// the commas outside brackets.
TELUV_API Text TypedCaseName(const char* name, Chars types, std::size_t count, std::size_t index);

// A top-level test registered under its name (UTF-8), kept so that withdrawing it needs
// no memory.
struct RegisteredPath;
TELUV_API RegisteredPath* RegisterTopLevel(const Text& name, TestFactory factory);
TELUV_API void UnregisterTopLevel(RegisteredPath* path, TestFactory factory) noexcept;

// Throws the TestSkipped of TELUV_SKIP, the reason taken for UTF-8.
[[noreturn]] TELUV_API void Skip(Chars reason);

// Where a declaration outside every suite goes: straight under the root suite, through a
// registration of its own.
struct TopLevel
{
};

// A suite as declared: its name and its children in the order the module's static
// initialisation added them. Every factory call builds a new tree from it.
class Suite
{
public:
    TELUV_API Suite(const char* name, TopLevel, TestFactory factory);
    TELUV_API Suite(const char* name, Suite& parent, TestFactory);
    TELUV_API ~Suite();
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    TELUV_API void AddCase(CaseEntry entry);
    TELUV_API void AddCase(CaseRun run, const CaseInfo& info);
    TELUV_API void AddCases(CaseEntry (*entry)(std::size_t), std::size_t count);

    TELUV_API Test* Make() const;

private:
    struct Parts; // in the library, which keeps their strings and lists

    const char* mName;
    Suite* mParent = nullptr;
    Parts* mParts;
};

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

// ---- Names ---------------------------------------------------------------------------

// A case's name as the macro received it: an identifier, or a string literal of free text.
template <std::size_t N>
struct SpelledName
{
    char text[N] = {};
    std::size_t size = 0;
    bool fullStop = false;   // would split the name in a path
    bool control = false;    // a line break or other control character
    bool badLiteral = false; // neither an identifier nor a plain string literal
};

// `spelling` is the macro argument made a string: `Add` or `"Parse a value"`, quotes and
// escapes as written.
template <std::size_t N>
constexpr SpelledName<N> SpellName(const char (&spelling)[N])
{
    SpelledName<N> name{};
    const std::size_t end = N - 1;
    auto add = [&name](char c)
    {
        name.fullStop = name.fullStop || c == '.';
        name.control = name.control || (static_cast<unsigned char>(c) < 0x20) || c == 0x7F;
        name.text[name.size++] = c;
    };
    if (end == 0 || spelling[0] != '"')
    {
        for (std::size_t i = 0; i < end; ++i)
        {
            name.badLiteral = name.badLiteral || spelling[i] == '"';
            add(spelling[i]);
        }
        return name;
    }
    // Adjacent literals join, as the compiler would join them.
    std::size_t i = 0;
    while (i < end)
    {
        if (spelling[i] == ' ')
        {
            ++i;
            continue;
        }
        if (spelling[i] != '"')
        {
            name.badLiteral = true;
            return name;
        }
        for (++i; i < end && spelling[i] != '"'; ++i)
        {
            char c = spelling[i];
            if (c == '\\' && i + 1 < end)
            {
                c = spelling[++i];
                if (c != '"' && c != '\\' && c != '\'' && c != '?')
                {
                    name.control = true; // \n, \t, \x.. and the like
                }
            }
            add(c);
        }
        ++i;
    }
    return name;
}

constexpr std::uint64_t HashOf(const char* text) noexcept
{
    std::uint64_t hash = 14695981039346656037ull;
    for (; *text != '\0'; ++text)
    {
        hash = (hash ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
    }
    return hash;
}

// A plain loop: the library's find is no constant expression in every build (not with the
// sanitizers' instrumentation).
constexpr bool HoldsFullStop(const char* text) noexcept
{
    for (; *text != '\0'; ++text)
    {
        if (*text == '.')
        {
            return true;
        }
    }
    return false;
}

using CheckSupport::CaseEntry;
using CheckSupport::MakeCase;
using CheckSupport::Suite;
using CheckSupport::TopLevel;

// A suite's key: its parent's key and a type declared in its namespace. A suite written
// again in the same file finds its own key already declared, and declares the same type
// again, which C++ allows.
struct TopLevelKey
{
};

template <class Parent, class Tag>
struct SuiteKey
{
};

template <class Outer, class Tag>
struct NestedKeyOf
{
    using Type = SuiteKey<Outer, Tag>;
};

template <class Parent, class Tag>
struct NestedKeyOf<SuiteKey<Parent, Tag>, Tag>
{
    using Type = SuiteKey<Parent, Tag>;
};

template <class Outer, class Tag>
using NestedKey = typename NestedKeyOf<Outer, Tag>::Type;

template <class Key>
struct SuiteOf;

template <class Key>
Test* MakeSuite()
{
    return SuiteOf<Key>::Get().Make();
}

template <class Key>
decltype(auto) TargetOf()
{
    if constexpr (std::is_same_v<Key, TopLevelKey>)
    {
        return TopLevel{};
    }
    else
    {
        return SuiteOf<Key>::Get();
    }
}

// The name comes from the suite's block: in every file that writes the suite, the block
// gets the suite before any case or nested suite of it is declared there, since a file's
// statics are made in order.
template <class Parent, class Tag>
struct SuiteOf<SuiteKey<Parent, Tag>>
{
    static Suite& Get(const char* name = nullptr)
    {
        static Suite suite(name, TargetOf<Parent>(), &MakeSuite<SuiteKey<Parent, Tag>>);
        return suite;
    }
};

// ---- Declarations ---------------------------------------------------------------------

// A case of its own (TELUV_CASE, TELUV_FIXTURE_CASE): one node.
template <class Case>
struct SingleDeclaration
{
    static constexpr std::size_t kCount = 1;

    static CaseEntry Entry(std::size_t)
    {
        return CaseEntry{Case::TeluvDetailInfo.name, &Case::TeluvDetailOnce, 0,
                         &Case::TeluvDetailInfo};
    }
};

// ---- Table rows ----------------------------------------------------------------------

template <class Value>
struct NamedRow
{
    const char* name;
    Value value;
};

// The name's checks come as arguments, so that they fail where the row is written.
template <bool FullStop, bool Empty, class Value>
NamedRow<std::decay_t<Value>> MakeNamedRow(const char* name, Value&& value)
{
    static_assert(!FullStop, "TELUV_ROW: a row name cannot hold a full stop ('.'), which "
                             "separates the names of a path");
    static_assert(!Empty, "TELUV_ROW: a row name cannot be empty");
    return {name, static_cast<Value&&>(value)};
}

template <class Row>
struct RowValueOf
{
    using Type = std::decay_t<Row>;
};

template <class Value>
struct RowValueOf<NamedRow<Value>>
{
    using Type = Value;
};

template <class Row>
struct IsNamedRow : std::false_type
{
};

template <class Value>
struct IsNamedRow<NamedRow<Value>> : std::true_type
{
};

template <class Value, std::size_t N>
class RowTable
{
public:
    using ValueType = Value;
    static constexpr std::size_t kSize = N;

    template <class... Rows>
    explicit RowTable(Rows&&... rows)
        : mNames{NameOf(rows)...}, mValues{ValueOf(static_cast<Rows&&>(rows))...}
    {
    }

    const char* Name(std::size_t index) const { return mNames[index]; }
    const Value& operator[](std::size_t index) const { return mValues[index]; }

private:
    template <class Row>
    static const char* NameOf(const Row&)
    {
        return nullptr;
    }
    template <class V>
    static const char* NameOf(const NamedRow<V>& row)
    {
        return row.name;
    }
    template <class Row>
    static Value ValueOf(Row&& row)
    {
        if constexpr (IsNamedRow<std::decay_t<Row>>::value)
        {
            return Value(static_cast<Row&&>(row).value);
        }
        else
        {
            return Value(static_cast<Row&&>(row));
        }
    }

    const char* mNames[N];
    Value mValues[N];
};

template <class... Rows>
auto MakeRows(Rows&&... rows)
{
    static_assert(sizeof...(Rows) > 0, "TELUV_CASES: write at least one row");
    using Value = std::common_type_t<typename RowValueOf<std::decay_t<Rows>>::Type...>;
    return RowTable<Value, sizeof...(Rows)>(static_cast<Rows&&>(rows)...);
}

// TELUV_CASES: one node per row, "name[row]" or "name[index]".
template <class Case>
struct RowsDeclaration
{
    static constexpr std::size_t kCount = Case::TeluvDetailTable::kSize;

    static void Run(TestContext& context, std::size_t index)
    {
        Case::TeluvDetailBody(context, Case::TeluvDetailRows()[index]);
    }

    static CaseEntry Entry(std::size_t index)
    {
        return CaseEntry{CheckSupport::RowCaseName(Case::TeluvDetailInfo.name,
                                                   Case::TeluvDetailRows().Name(index), index),
                         &Run, index, &Case::TeluvDetailInfo};
    }
};

// ---- Type lists ----------------------------------------------------------------------

template <class First, class...>
struct FirstOf
{
    using Type = First;
};

// TELUV_TYPED_CASE: one node per type, "name[type]" with the type as written.
template <template <class> class Case, class... Types>
struct TypedDeclaration
{
    using First = Case<typename FirstOf<Types...>::Type>;
    static constexpr std::size_t kCount = sizeof...(Types);

    template <class Type>
    static void Run(TestContext& context, std::size_t)
    {
        Case<Type>::TeluvDetailBody(context);
    }

    static CaseEntry Entry(std::size_t index)
    {
        static constexpr CaseRun kRuns[] = {&Run<Types>...};
        return CaseEntry{CheckSupport::TypedCaseName(First::TeluvDetailInfo.name,
                                                     First::TeluvDetailTypes, kCount, index),
                         kRuns[index], index, &First::TeluvDetailInfo};
    }
};

// ---- Registration --------------------------------------------------------------------

template <class Declaration, std::size_t Index>
Test* MakeTopLevelCase()
{
    return MakeCase(Declaration::Entry(Index));
}

// The cases of one declaration outside every suite: registered one by one as top-level
// tests under their names, and withdrawn when the module is unloaded.
template <class Key, class Declaration>
class Registration
{
public:
    Registration() { Register(MakeIndexes<Declaration::kCount>()); }
    ~Registration() { Unregister(MakeIndexes<Declaration::kCount>()); }

    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    template <std::size_t... Index>
    void Register(Indexes<Index...>)
    {
        ((mPaths[Index] = CheckSupport::RegisterTopLevel(Declaration::Entry(Index).name,
                                                         &MakeTopLevelCase<Declaration, Index>)),
         ...);
    }

    template <std::size_t... Index>
    void Unregister(Indexes<Index...>)
    {
        (CheckSupport::UnregisterTopLevel(mPaths[Index], &MakeTopLevelCase<Declaration, Index>),
         ...);
    }

    CheckSupport::RegisteredPath* mPaths[Declaration::kCount] = {};
};

// In a suite, the suite holds the cases: registering is adding them, through code that is
// not made again for every case.
template <class Parent, class Tag, class Declaration>
class Registration<SuiteKey<Parent, Tag>, Declaration>
{
public:
    Registration()
    {
        SuiteOf<SuiteKey<Parent, Tag>>::Get().AddCases(&Declaration::Entry, Declaration::kCount);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
};

// A single case: one class per suite registers all its single cases, so that a file of
// many cases instantiates nothing for each of them. Outside every suite a case needs a
// factory of its own.
template <class Key>
class SingleInSuite
{
public:
    SingleInSuite(CaseRun run, const CaseInfo& info) { SuiteOf<Key>::Get().AddCase(run, info); }
    SingleInSuite(const SingleInSuite&) = delete;
    SingleInSuite& operator=(const SingleInSuite&) = delete;
};

template <class Case>
class SingleTopLevel : public Registration<TopLevelKey, SingleDeclaration<Case>>
{
public:
    SingleTopLevel(CaseRun, const CaseInfo&) {}
};

template <class Key>
struct SingleRegistration
{
    template <class Case>
    using Type = SingleInSuite<Key>;
};

template <>
struct SingleRegistration<TopLevelKey>
{
    template <class Case>
    using Type = SingleTopLevel<Case>;
};

} // namespace Detail
} // namespace Teluv

// Outside every suite, declarations are top-level tests. Each TELUV_SUITE declares its own
// TeluvDetailSuiteKey, which hides this one inside it.
using TeluvDetailSuiteKey = ::Teluv::Detail::TopLevelKey;

#define TELUV_DETAIL_CAT_I(a, b) a##b
#define TELUV_DETAIL_CAT(a, b) TELUV_DETAIL_CAT_I(a, b)
#define TELUV_DETAIL_FIRST(...) TELUV_DETAIL_FIRST_I(__VA_ARGS__, ~)
#define TELUV_DETAIL_FIRST_I(first, ...) first
#define TELUV_DETAIL_REST(...) TELUV_DETAIL_REST_I(__VA_ARGS__)
#define TELUV_DETAIL_REST_I(first, ...) __VA_ARGS__
#define TELUV_DETAIL_UNPAREN(x) TELUV_DETAIL_UNPAREN_I x
#define TELUV_DETAIL_UNPAREN_I(...) __VA_ARGS__
// 1 when the argument is written in parentheses, 0 otherwise (also when it is empty).
#define TELUV_DETAIL_IS_PAREN(x) TELUV_DETAIL_SECOND(TELUV_DETAIL_PAREN_PROBE x, 0, ~)
#define TELUV_DETAIL_PAREN_PROBE(...) ~, 1
#define TELUV_DETAIL_SECOND(...) TELUV_DETAIL_SECOND_I(__VA_ARGS__)
#define TELUV_DETAIL_SECOND_I(first, second, ...) second
#define TELUV_DETAIL_IF(condition) TELUV_DETAIL_CAT(TELUV_DETAIL_IF_, condition)
#define TELUV_DETAIL_IF_1(yes, no) yes
#define TELUV_DETAIL_IF_0(yes, no) no

// The second and third arguments, empty when missing. Before C++20 a variadic macro may not
// be given nothing for its `...`, so the case macros take the name as part of it.
#define TELUV_DETAIL_ARG2(...) TELUV_DETAIL_SECOND_I(__VA_ARGS__, , )
#define TELUV_DETAIL_ARG3(...) TELUV_DETAIL_THIRD_I(__VA_ARGS__, , , )
#define TELUV_DETAIL_THIRD_I(first, second, third, ...) third

// The arguments of TELUV_CASE and TELUV_FIXTURE_CASE after the fixture: the name, an
// optional TELUV_IN_SUITE(suite), then an optional name for the context.
#define TELUV_DETAIL_HAS_SUITE(...) TELUV_DETAIL_IS_PAREN(TELUV_DETAIL_ARG2(__VA_ARGS__))
#define TELUV_DETAIL_OPEN_SUITE(...)                                                               \
    TELUV_DETAIL_IF(TELUV_DETAIL_HAS_SUITE(__VA_ARGS__))                                           \
    (TELUV_DETAIL_OPEN_NAMED(TELUV_DETAIL_ARG2(__VA_ARGS__)), )
// The name is expanded before TELUV_SUITE makes it a string.
#define TELUV_DETAIL_OPEN_NAMED(suite) TELUV_DETAIL_OPEN_NAMED_I suite
#define TELUV_DETAIL_OPEN_NAMED_I(name)                                                            \
    TELUV_SUITE(name) {}
#define TELUV_DETAIL_KEY(...)                                                                      \
    TELUV_DETAIL_IF(TELUV_DETAIL_HAS_SUITE(__VA_ARGS__))                                           \
    (TELUV_DETAIL_SUITE_KEY_OF(TELUV_DETAIL_UNPAREN(TELUV_DETAIL_ARG2(__VA_ARGS__))),             \
     TeluvDetailSuiteKey)
#define TELUV_DETAIL_SUITE_KEY_OF(name) TELUV_DETAIL_SUITE_KEY_OF_I(name)
#define TELUV_DETAIL_SUITE_KEY_OF_I(name) TeluvSuite_##name::TeluvDetailSuiteKey
#define TELUV_DETAIL_CONTEXT(...)                                                                  \
    TELUV_DETAIL_IF(TELUV_DETAIL_HAS_SUITE(__VA_ARGS__))                                           \
    (TELUV_DETAIL_ARG3, TELUV_DETAIL_ARG2)(__VA_ARGS__)
// The second argument of TELUV_CASES and TELUV_TYPED_CASE: `name` or `(name, context)`.
#define TELUV_DETAIL_PAIR_FIRST(x)                                                                 \
    TELUV_DETAIL_IF(TELUV_DETAIL_IS_PAREN(x))(TELUV_DETAIL_FIRST(TELUV_DETAIL_UNPAREN(x)), x)
#define TELUV_DETAIL_PAIR_SECOND(x)                                                                \
    TELUV_DETAIL_IF(TELUV_DETAIL_IS_PAREN(x))(TELUV_DETAIL_REST(TELUV_DETAIL_UNPAREN(x)), )

// Opens the suite `name` (a namespace of a name made from it, written at namespace scope):
// the braces that follow hold its cases and nested suites; `name` itself stays free for the
// file's own types. A top-level suite is registered under the
// path `name`. The same suite may be written again, later in the file or in other files of
// the module (outside any unnamed namespace), with the same nesting; all parts join.
#define TELUV_SUITE(name)                                                                          \
    namespace TELUV_DETAIL_SUITE_NAMESPACE(name)                                                   \
    {                                                                                              \
    struct TeluvDetailSuiteTag;                                                                    \
    /* Names the enclosing suite's key the first time, this suite's own after. */                  \
    using TeluvDetailSuiteKey =                                                                    \
        ::Teluv::Detail::NestedKey<TeluvDetailSuiteKey, TeluvDetailSuiteTag>;                      \
    /* Made here, so that it takes its place among its siblings even when it is empty. */          \
    [[maybe_unused]] static ::Teluv::Detail::Suite&                                                \
        TELUV_DETAIL_CAT(teluvDetailSuite_,                                                        \
                         __COUNTER__) = ::Teluv::Detail::SuiteOf<TeluvDetailSuiteKey>::Get(#name); \
    }                                                                                              \
    namespace TELUV_DETAIL_SUITE_NAMESPACE(name)

// The namespace of a suite: a name of its own, so that a suite named after a type (Value)
// leaves that type's name alone in the file.
#define TELUV_DETAIL_SUITE_NAMESPACE(name) TeluvSuite_##name

// For TELUV_CASE and TELUV_FIXTURE_CASE written outside a suite's block: the case belongs to
// the suite `name` of the scope it is written in, which this opens if need be.
#define TELUV_IN_SUITE(name) (name)

// What every case's type declares: its name (checked when compiled), how it runs, and the
// function name its checks report.
// The name is expanded before it is made a string.
#define TELUV_DETAIL_CASE_HEAD(name, kind, tags) TELUV_DETAIL_CASE_HEAD_I(name, kind, tags)
#define TELUV_DETAIL_CASE_HEAD_I(name, kind, tags)                                                 \
    static constexpr auto TeluvDetailSpelled = ::Teluv::Detail::SpellName(#name);                  \
    static_assert(!TeluvDetailSpelled.badLiteral,                                                  \
                  "Teluv: write a case name as an identifier or as a plain string literal");       \
    static_assert(TeluvDetailSpelled.size > 0, "Teluv: a case name cannot be empty");              \
    static_assert(!TeluvDetailSpelled.fullStop,                                                    \
                  "Teluv: a case name cannot hold a full stop ('.'), which separates the names "   \
                  "of a path");                                                                    \
    static_assert(!TeluvDetailSpelled.control,                                                     \
                  "Teluv: a case name cannot hold a line break, a tab or an escape sequence");     \
    static constexpr ::Teluv::Detail::CaseInfo TeluvDetailInfo{TeluvDetailSpelled.text, __FILE__,  \
                                                               __LINE__, kind, tags};              \
    static constexpr ::std::uint64_t TeluvDetailNameHash =                                         \
        ::Teluv::Detail::HashOf(TeluvDetailSpelled.text);                                          \
    static constexpr const char* TeluvDetailFunction(const char*) noexcept                         \
    {                                                                                              \
        return TeluvDetailSpelled.text;                                                            \
    }                                                                                              \
    [[maybe_unused]] static constexpr const char* TeluvDetailCaseName = TeluvDetailSpelled.text;

// Two cases of one name in one suite would share a path: the second definition of this
// specialization for that name is rejected by the compiler in one file, and its member by
// the linker across files. A specialization rather than an overload of one function, which
// every declaration would have to be told apart from: a file of many cases would compile
// in time growing with the square of their number.
#define TELUV_DETAIL_UNIQUE_CASE(type, key)                                                        \
    template <class, ::std::uint64_t>                                                              \
    struct TeluvDetailCaseNamed;                                                                   \
    template <>                                                                                    \
    struct TELUV_DETAIL_LOCAL TeluvDetailCaseNamed<key, type::TeluvDetailNameHash>                 \
    {                                                                                              \
        [[maybe_unused]] static char sDefined;                                                     \
    };                                                                                             \
    char TeluvDetailCaseNamed<key, type::TeluvDetailNameHash>::sDefined = 0;

// Registers the cases of a declaration under `key`, after the name check of
// TELUV_DETAIL_UNIQUE_CASE.
#define TELUV_DETAIL_REGISTER(type, named, key, ...)                                               \
    TELUV_DETAIL_UNIQUE_CASE(named, key)                                                           \
    [[maybe_unused]] static const ::Teluv::Detail::Registration<key, __VA_ARGS__>                  \
        TELUV_DETAIL_CAT(teluvDetailRegistration_, type);

// A plain case's body is the function that runs it: nothing more to compile per case.
#define TELUV_DETAIL_PLAIN_BODY(type)                                                              \
    static void TeluvDetailOnce(::Teluv::TestContext&, ::std::size_t);
// A fixture case's body is a member of a class derived from the fixture, so that it sees the
// fixture's members; one object is made for each run of the body.
#define TELUV_DETAIL_FIXTURE_BODY(type)                                                            \
    void TeluvDetailBody(::Teluv::TestContext&);                                                   \
    static void TeluvDetailOnce(::Teluv::TestContext& context, ::std::size_t)                      \
    {                                                                                              \
        type object;                                                                               \
        object.TeluvDetailBody(context);                                                           \
    }
#define TELUV_DETAIL_NOTHING()
#define TELUV_DETAIL_INDEX_PARAMETER() , ::std::size_t

// A single case; `base` is empty or ": Fixture", `fixture` 0 or 1.
#define TELUV_DETAIL_CASE(type, kind, base, fixture, ...)                                          \
    TELUV_DETAIL_CAT(TELUV_DETAIL_CASE_TAGS_, TELUV_DETAIL_CASE_TAGS_AT(__VA_ARGS__))              \
    (TELUV_DETAIL_TAGGED_CASE, type, kind, base, fixture, __VA_ARGS__)
#define TELUV_DETAIL_TAGGED_CASE(type, kind, base, fixture, tags, ...)                             \
    TELUV_DETAIL_OPEN_SUITE(__VA_ARGS__)                                                           \
    namespace                                                                                      \
    {                                                                                              \
    struct type base                                                                               \
    {                                                                                              \
        TELUV_DETAIL_CASE_HEAD(TELUV_DETAIL_FIRST(__VA_ARGS__), kind, tags)                        \
        TELUV_DETAIL_IF(fixture)(TELUV_DETAIL_FIXTURE_BODY, TELUV_DETAIL_PLAIN_BODY)(type)         \
    };                                                                                             \
    }                                                                                              \
    TELUV_DETAIL_UNIQUE_CASE(type, TELUV_DETAIL_KEY(__VA_ARGS__))                                  \
    [[maybe_unused]] static const ::Teluv::Detail::SingleRegistration<TELUV_DETAIL_KEY(            \
        __VA_ARGS__)>::Type<type>                                                                  \
        TELUV_DETAIL_CAT(teluvDetailRegistration_, type){&type::TeluvDetailOnce,                   \
                                                         type::TeluvDetailInfo};                   \
    void type::TELUV_DETAIL_IF(fixture)(TeluvDetailBody, TeluvDetailOnce)(                         \
        [[maybe_unused]] ::Teluv::TestContext& TELUV_DETAIL_CONTEXT(__VA_ARGS__)                   \
            TELUV_DETAIL_IF(fixture)(TELUV_DETAIL_NOTHING, TELUV_DETAIL_INDEX_PARAMETER)())

// Declares the test case `name`, an identifier or a string literal of free text (no full
// stop); the braces that follow are its body. Optional arguments after the name:
// TELUV_IN_SUITE(suite) to put the case in a suite without writing the suite's block,
// TELUV_TAGS("slow", "net") (Tags.h; before or after TELUV_IN_SUITE, in every case macro), then
// a name to receive the run's Teluv::TestContext&: TELUV_CASE(Trace, context) { ... }.
// Checks in the body report the case's name as their function.
#define TELUV_CASE(...)                                                                      \
    TELUV_DETAIL_CASE(TELUV_DETAIL_CAT(TeluvCase_, __COUNTER__),                                   \
                      ::Teluv::Detail::CaseKind::Normal, , 0, __VA_ARGS__)

// A case that passes when it fails (a failed check, or a failed leaf section) and fails with
// the line "passed, though it is expected to fail" when it passes.
#define TELUV_CASE_SHOULD_FAIL(...)                                                          \
    TELUV_DETAIL_CASE(TELUV_DETAIL_CAT(TeluvCase_, __COUNTER__),                                   \
                      ::Teluv::Detail::CaseKind::ShouldFail, , 0, __VA_ARGS__)

// A case that is compiled but never run: listed as "<name> (disabled)", and passed over by
// every run.
#define TELUV_CASE_DISABLED(...)                                                             \
    TELUV_DETAIL_CASE(TELUV_DETAIL_CAT(TeluvCase_, __COUNTER__),                                   \
                      ::Teluv::Detail::CaseKind::Disabled, , 0, __VA_ARGS__)

// Declares the case `name` whose body is a member of a class derived from `Fixture`: every
// run of the body (each leaf section) gets a new Fixture, made before it and destroyed after
// it, and the body sees the fixture's public and protected members. The optional arguments
// after the name are those of TELUV_CASE.
#define TELUV_FIXTURE_CASE(Fixture, ...)                                                          \
    TELUV_DETAIL_CASE(TELUV_DETAIL_CAT(TeluvCase_, __COUNTER__),                                   \
                      ::Teluv::Detail::CaseKind::Normal,                                           \
                      : Fixture, 1, __VA_ARGS__)

// The same, passing when it fails, or listed and never run (see TELUV_CASE_SHOULD_FAIL).
#define TELUV_FIXTURE_CASE_SHOULD_FAIL(Fixture, ...)                                              \
    TELUV_DETAIL_CASE(TELUV_DETAIL_CAT(TeluvCase_, __COUNTER__),                                   \
                      ::Teluv::Detail::CaseKind::ShouldFail,                                       \
                      : Fixture, 1, __VA_ARGS__)
#define TELUV_FIXTURE_CASE_DISABLED(Fixture, ...)                                                 \
    TELUV_DETAIL_CASE(TELUV_DETAIL_CAT(TeluvCase_, __COUNTER__),                                   \
                      ::Teluv::Detail::CaseKind::Disabled,                                         \
                      : Fixture, 1, __VA_ARGS__)

// A named row of TELUV_CASES: the case of this row is "<case>[name]".
#define TELUV_ROW(name, ...)                                                                       \
    ::Teluv::Detail::MakeNamedRow<::Teluv::Detail::HoldsFullStop(name), (name)[0] == '\0'>(       \
        name, __VA_ARGS__)

#define TELUV_DETAIL_CASES(type, kind, tags, key, name, row, ...)                                  \
    namespace                                                                                      \
    {                                                                                              \
    struct type                                                                                    \
    {                                                                                              \
        TELUV_DETAIL_CASE_HEAD(name, kind, tags)                                                   \
        using TeluvDetailTable = decltype(::Teluv::Detail::MakeRows(__VA_ARGS__));                 \
        static const TeluvDetailTable& TeluvDetailRows()                                           \
        {                                                                                          \
            static const TeluvDetailTable rows = ::Teluv::Detail::MakeRows(__VA_ARGS__);           \
            return rows;                                                                           \
        }                                                                                          \
        static void TeluvDetailBody(::Teluv::TestContext&, const TeluvDetailTable::ValueType&);    \
    };                                                                                             \
    }                                                                                              \
    TELUV_DETAIL_REGISTER(type, type, key, ::Teluv::Detail::RowsDeclaration<type>)                 \
    void type::TeluvDetailBody(                                                                    \
        [[maybe_unused]] ::Teluv::TestContext& TELUV_DETAIL_PAIR_SECOND(row),                      \
        [[maybe_unused]] const TeluvDetailTable::ValueType& TELUV_DETAIL_PAIR_FIRST(row))

// Declares one case per row: `TELUV_CASES(Parse, row, TELUV_ROW("empty", Case{"", 0}),
// Case{"7", 7}) { ... }` makes Parse[empty] and Parse[1]; the body sees its row's value as
// `row` (write `(row, context)` to receive the context too). A row is a value, or
// TELUV_ROW("name", value) to name its case; all rows have one type (their common type).
// The rows are made once, when the module is initialised.
#define TELUV_CASES(name, ...)                                                                     \
    TELUV_DETAIL_IN_SUITE_OR_HERE(TELUV_DETAIL_CASES, ::Teluv::Detail::CaseKind::Normal, name,     \
                                  __VA_ARGS__)
// The same, passing when its cases fail, or listed and never run (see TELUV_CASE_SHOULD_FAIL).
#define TELUV_CASES_SHOULD_FAIL(name, ...)                                                         \
    TELUV_DETAIL_IN_SUITE_OR_HERE(TELUV_DETAIL_CASES, ::Teluv::Detail::CaseKind::ShouldFail, name, \
                                  __VA_ARGS__)
#define TELUV_CASES_DISABLED(name, ...)                                                            \
    TELUV_DETAIL_IN_SUITE_OR_HERE(TELUV_DETAIL_CASES, ::Teluv::Detail::CaseKind::Disabled, name,   \
                                  __VA_ARGS__)

// TELUV_CASES and TELUV_TYPED_CASE take TELUV_IN_SUITE(suite) after the name, as TELUV_CASE
// does: a second argument in parentheses with one name in them (`(row, context)` has two).
#define TELUV_DETAIL_IS_SUITE(x)                                                                   \
    TELUV_DETAIL_IF(TELUV_DETAIL_IS_PAREN(x))(TELUV_DETAIL_IS_SINGLE, TELUV_DETAIL_ZERO)(x)
#define TELUV_DETAIL_IS_SINGLE(x) TELUV_DETAIL_IS_SINGLE_I(TELUV_DETAIL_UNPAREN(x), 0, 1, ~)
#define TELUV_DETAIL_IS_SINGLE_I(...) TELUV_DETAIL_THIRD_I(__VA_ARGS__)
#define TELUV_DETAIL_ZERO(x) 0
#define TELUV_DETAIL_IN_SUITE_OR_HERE(form, kind, name, ...)                                       \
    TELUV_DETAIL_CAT(TELUV_DETAIL_LIST_TAGS_, TELUV_DETAIL_LIST_TAGS_AT(__VA_ARGS__))              \
    (TELUV_DETAIL_SUITE_OR_HERE, form, kind, name, __VA_ARGS__)
#define TELUV_DETAIL_SUITE_OR_HERE(form, kind, tags, name, ...)                                    \
    TELUV_DETAIL_IF(TELUV_DETAIL_IS_SUITE(TELUV_DETAIL_FIRST(__VA_ARGS__)))                        \
    (TELUV_DETAIL_FORM_IN_SUITE, TELUV_DETAIL_FORM_HERE)(form, kind, tags, name, __VA_ARGS__)
#define TELUV_DETAIL_FORM_HERE(form, kind, tags, name, ...)                                        \
    form(TELUV_DETAIL_CAT(TeluvCase_, __COUNTER__), kind, tags, TeluvDetailSuiteKey, name,         \
         __VA_ARGS__)
#define TELUV_DETAIL_FORM_IN_SUITE(form, kind, tags, name, suite, ...)                             \
    TELUV_DETAIL_OPEN_NAMED(suite)                                                                 \
    form(TELUV_DETAIL_CAT(TeluvCase_, __COUNTER__), kind, tags,                                    \
         TELUV_DETAIL_SUITE_KEY_OF(TELUV_DETAIL_UNPAREN(suite)), name, __VA_ARGS__)

#define TELUV_DETAIL_TYPED_CASE(type, kind, tags, key, name, parameter, ...)                       \
    namespace                                                                                      \
    {                                                                                              \
    template <class TELUV_DETAIL_PAIR_FIRST(parameter)>                                            \
    struct type                                                                                    \
    {                                                                                              \
        TELUV_DETAIL_CASE_HEAD(name, kind, tags)                                                   \
        static constexpr const char* TeluvDetailTypes = #__VA_ARGS__;                              \
        static_assert(!::Teluv::Detail::HoldsFullStop(#__VA_ARGS__),                               \
                      "TELUV_TYPED_CASE: a type written with a full stop ('.') cannot name a "     \
                      "case");                                                                     \
        static void TeluvDetailBody(::Teluv::TestContext&);                                        \
    };                                                                                             \
    }                                                                                              \
    TELUV_DETAIL_REGISTER(type, type<void>, key,                                                   \
                          ::Teluv::Detail::TypedDeclaration<type, __VA_ARGS__>)                    \
    template <class TELUV_DETAIL_PAIR_FIRST(parameter)>                                            \
    void type<TELUV_DETAIL_PAIR_FIRST(parameter)>::TeluvDetailBody(                                \
        [[maybe_unused]] ::Teluv::TestContext& TELUV_DETAIL_PAIR_SECOND(parameter))

// Declares one case per type: `TELUV_TYPED_CASE(Sort, T, int, std::string) { ... }` makes
// Sort[int] and Sort[std::string], the body a template over `T` (write `(T, context)` to
// receive the context too).
#define TELUV_TYPED_CASE(name, ...)                                                                \
    TELUV_DETAIL_IN_SUITE_OR_HERE(TELUV_DETAIL_TYPED_CASE, ::Teluv::Detail::CaseKind::Normal, name, \
                                  __VA_ARGS__)
#define TELUV_TYPED_CASE_SHOULD_FAIL(name, ...)                                                    \
    TELUV_DETAIL_IN_SUITE_OR_HERE(TELUV_DETAIL_TYPED_CASE, ::Teluv::Detail::CaseKind::ShouldFail,  \
                                  name, __VA_ARGS__)
#define TELUV_TYPED_CASE_DISABLED(name, ...)                                                       \
    TELUV_DETAIL_IN_SUITE_OR_HERE(TELUV_DETAIL_TYPED_CASE, ::Teluv::Detail::CaseKind::Disabled,    \
                                  name, __VA_ARGS__)

// Ends the case as skipped: its log shows "Skipped: <reason>" (UTF-8), it counts among the
// cases run, not among those failed.
#define TELUV_SKIP(reason) ::Teluv::CheckSupport::Skip(reason)
