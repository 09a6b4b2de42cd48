#pragma once

// The comparison macros of Relations.h. GCC names an error at the token that caused it, and
// for `a == b` in TELUV_CHECK_EQ(a, b) that `==` is spelled here; from a system header it
// names the line where the macro is used instead, as Clang does for any macro. Only macros
// are declared so: the templates behind them keep every warning of a strict build.
#if defined(__GNUC__)
#pragma GCC system_header
#endif

// Clang would warn that the shift binds more tightly than the comparison after it, which
// is what the decomposition counts on. (GCC takes no pragma inside an expression, and has
// no such warning.)
#if defined(__clang__)
#define TELUV_DETAIL_DECOMPOSITION_BEGIN                                                           \
    _Pragma("clang diagnostic push")                                                               \
        _Pragma("clang diagnostic ignored \"-Woverloaded-shift-op-parentheses\"")
#define TELUV_DETAIL_DECOMPOSITION_END _Pragma("clang diagnostic pop")
#else
#define TELUV_DETAIL_DECOMPOSITION_BEGIN
#define TELUV_DETAIL_DECOMPOSITION_END
#endif

// Whether the expression holds (or, with `negated`, does not), taken apart; `text` is the
// description. It begins the check (unless the mode's check begins it itself) and ends it.
// The check begins before the expression is evaluated, by a comma: an overloaded == leaves
// its operands unordered, and g++ evaluates the right one first, so that a check begun by
// the call that captures the left one would not yet be active when the right one throws.
#define TELUV_DETAIL_HOLDS(mode, negated, text, ...)                                               \
    TELUV_DETAIL_BEGINNING(mode, text) TELUV_DETAIL_DECOMPOSITION_BEGIN ::Teluv::Detail::Evaluate<  \
        negated>(::Teluv::Detail::Decomposer() << __VA_ARGS__) TELUV_DETAIL_DECOMPOSITION_END
#define TELUV_DETAIL_BEGINNING(mode, text)                                                         \
    TELUV_DETAIL_CHOOSE(TELUV_DETAIL_GUARDED(mode))(TELUV_DETAIL_BEGUN, TELUV_DETAIL_BEGINS)       \
    (mode, text)
#define TELUV_DETAIL_BEGUN(mode, text)
#define TELUV_DETAIL_BEGINS(mode, text) TELUV_DETAIL_BEGIN(mode, text),

// Under every comparison of two operands: `a op b`, both taken in one call (Relate). The
// public macros make their text before their arguments are expanded (NULL stays NULL).
#define TELUV_DETAIL_RELATION(mode, text, a, relation, b)                                          \
    TELUV_DETAIL_VERIFY_STARTED(mode, text,                                                        \
                                TELUV_DETAIL_BEGINNING(mode, text)::Teluv::Detail::Evaluate<false>( \
                                    ::Teluv::Detail::Relate<::Teluv::Detail::Relation::relation>(  \
                                        (a), (b))))

#define TELUV_DETAIL_TRUE_TEXT(mode, text, ...)                                                    \
    TELUV_DETAIL_VERIFY_STARTED(mode, text, TELUV_DETAIL_HOLDS(mode, false, text, __VA_ARGS__))
#define TELUV_DETAIL_FALSE_TEXT(mode, text, ...)                                                   \
    TELUV_DETAIL_VERIFY_STARTED(mode, "!(" text ")",                                               \
                                TELUV_DETAIL_HOLDS(mode, true, "!(" text ")", __VA_ARGS__))
#define TELUV_DETAIL_TRUE(mode, ...) TELUV_DETAIL_TRUE_TEXT(mode, #__VA_ARGS__, __VA_ARGS__)
#define TELUV_DETAIL_FALSE(mode, ...) TELUV_DETAIL_FALSE_TEXT(mode, #__VA_ARGS__, __VA_ARGS__)

// Fails when the expression is false. A comparison shows both operands, "a == b (3 vs 4)";
// another value shows itself, "pointer (nullptr)"; a bool, && or || only the text.
#define TELUV_CHECK(...) TELUV_DETAIL_TRUE_TEXT(TELUV_DETAIL_FATAL, #__VA_ARGS__, __VA_ARGS__)
#define TELUV_EXPECT(...)                                                                          \
    TELUV_DETAIL_TRUE_TEXT(TELUV_DETAIL_EXPECTATION, #__VA_ARGS__, __VA_ARGS__)
// Fails when the expression is true: "!(a == b) (3 vs 3)".
#define TELUV_CHECK_FALSE(...)                                                                     \
    TELUV_DETAIL_FALSE_TEXT(TELUV_DETAIL_FATAL, #__VA_ARGS__, __VA_ARGS__)
#define TELUV_EXPECT_FALSE(...)                                                                    \
    TELUV_DETAIL_FALSE_TEXT(TELUV_DETAIL_EXPECTATION, #__VA_ARGS__, __VA_ARGS__)

// Compare two values, each evaluated once. The message is the comparison's text and both
// values, "a == b (3 vs 4)", or "(values not printable)".
#define TELUV_DETAIL_EQ(mode, a, b) TELUV_DETAIL_RELATION(mode, #a " == " #b, a, Equal, b)
#define TELUV_DETAIL_NE(mode, a, b) TELUV_DETAIL_RELATION(mode, #a " != " #b, a, NotEqual, b)
#define TELUV_DETAIL_LT(mode, a, b) TELUV_DETAIL_RELATION(mode, #a " < " #b, a, Less, b)
#define TELUV_DETAIL_LE(mode, a, b) TELUV_DETAIL_RELATION(mode, #a " <= " #b, a, LessEqual, b)
#define TELUV_DETAIL_GT(mode, a, b) TELUV_DETAIL_RELATION(mode, #a " > " #b, a, Greater, b)
#define TELUV_DETAIL_GE(mode, a, b)                                                                \
    TELUV_DETAIL_RELATION(mode, #a " >= " #b, a, GreaterEqual, b)
#define TELUV_CHECK_EQ(a, b)                                                                       \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_FATAL, #a " == " #b, a, Equal, b)
#define TELUV_CHECK_NE(a, b)                                                                       \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_FATAL, #a " != " #b, a, NotEqual, b)
#define TELUV_CHECK_LT(a, b) TELUV_DETAIL_RELATION(TELUV_DETAIL_FATAL, #a " < " #b, a, Less, b)
#define TELUV_CHECK_LE(a, b)                                                                       \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_FATAL, #a " <= " #b, a, LessEqual, b)
#define TELUV_CHECK_GT(a, b)                                                                       \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_FATAL, #a " > " #b, a, Greater, b)
#define TELUV_CHECK_GE(a, b)                                                                       \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_FATAL, #a " >= " #b, a, GreaterEqual, b)
#define TELUV_EXPECT_EQ(a, b)                                                                      \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_EXPECTATION, #a " == " #b, a, Equal, b)
#define TELUV_EXPECT_NE(a, b)                                                                      \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_EXPECTATION, #a " != " #b, a, NotEqual, b)
#define TELUV_EXPECT_LT(a, b)                                                                      \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_EXPECTATION, #a " < " #b, a, Less, b)
#define TELUV_EXPECT_LE(a, b)                                                                      \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_EXPECTATION, #a " <= " #b, a, LessEqual, b)
#define TELUV_EXPECT_GT(a, b)                                                                      \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_EXPECTATION, #a " > " #b, a, Greater, b)
#define TELUV_EXPECT_GE(a, b)                                                                      \
    TELUV_DETAIL_RELATION(TELUV_DETAIL_EXPECTATION, #a " >= " #b, a, GreaterEqual, b)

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
