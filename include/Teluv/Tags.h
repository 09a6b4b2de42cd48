#pragma once

// Tags of a declared case: TELUV_CASE(Fetch, TELUV_TAGS("slow", "net")) { ... }. A tag
// chooses cases for a run (--filter '[slow]'), and listings, reports and CTest labels show
// it. Written after the name, before or after TELUV_IN_SUITE, by every case macro.
// Included by Registration.h.
#include <Teluv/Checks/Report.h>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

// "[a][b]...": each tag non-empty, without brackets, commas, semicolons (which separate
// patterns of --filter and CTest labels) or control characters. Null is no tags.
constexpr bool ValidTags(const char* text) noexcept
{
    if (text == nullptr)
    {
        return true;
    }
    while (*text != '\0')
    {
        if (*text++ != '[' || *text == ']')
        {
            return false;
        }
        for (; *text != ']'; ++text)
        {
            const unsigned char c = static_cast<unsigned char>(*text);
            if (c == '\0' || c == '[' || c == ',' || c == ';' || c < 0x20 || c == 0x7F)
            {
                return false;
            }
        }
        ++text;
    }
    return true;
}

// The text, when it is valid; where it is not, the declaration's constant initialisation
// fails at the throw, whose line the compiler shows. Only tagged cases call it.
constexpr const char* CheckedTags(const char* text)
{
    return ValidTags(text) ? text
                           : throw "TELUV_TAGS: a tag is a non-empty string literal without '[', "
                                   "']', ',', ';' or control characters";
}

} // namespace Detail
} // namespace Teluv

// One to eight string literals.
#define TELUV_TAGS(...) (TeluvDetailTagsMark, __VA_ARGS__)

// 1 when `x` is what TELUV_TAGS wrote.
#define TELUV_DETAIL_IS_TAGS(x)                                                                    \
    TELUV_DETAIL_IF(TELUV_DETAIL_IS_PAREN(x))(TELUV_DETAIL_IS_TAGS_I, TELUV_DETAIL_ZERO)(x)
#define TELUV_DETAIL_IS_TAGS_I(x)                                                                  \
    TELUV_DETAIL_SECOND(TELUV_DETAIL_CAT(TELUV_DETAIL_TAGS_PROBE_,                                 \
                                         TELUV_DETAIL_FIRST(TELUV_DETAIL_UNPAREN(x))),             \
                        0, ~)
#define TELUV_DETAIL_TAGS_PROBE_TeluvDetailTagsMark ~, 1

// The record's text of TELUV_TAGS("a", "b"): the literal "[a][b]", joined by the compiler
// and checked.
#define TELUV_DETAIL_TAG_TEXT(x) TELUV_DETAIL_TAG_TEXT_I x
#define TELUV_DETAIL_TAG_TEXT_I(mark, ...)                                                         \
    ::Teluv::Detail::CheckedTags(                                                                  \
        TELUV_DETAIL_CAT(TELUV_DETAIL_TAGS_, TELUV_DETAIL_TAG_COUNT(__VA_ARGS__))(__VA_ARGS__))
#define TELUV_DETAIL_TAG_COUNT(...)                                                                \
    TELUV_DETAIL_TAG_COUNT_I(__VA_ARGS__, MORE_THAN_8, MORE_THAN_8, MORE_THAN_8, MORE_THAN_8,      \
                             MORE_THAN_8, MORE_THAN_8, MORE_THAN_8, MORE_THAN_8, 8, 7, 6, 5, 4, 3, \
                             2, 1, ~)
#define TELUV_DETAIL_TAG_COUNT_I(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, count, ...) count
#define TELUV_DETAIL_TAGS_1(a) "[" a "]"
#define TELUV_DETAIL_TAGS_2(a, ...) "[" a "]" TELUV_DETAIL_TAGS_1(__VA_ARGS__)
#define TELUV_DETAIL_TAGS_3(a, ...) "[" a "]" TELUV_DETAIL_TAGS_2(__VA_ARGS__)
#define TELUV_DETAIL_TAGS_4(a, ...) "[" a "]" TELUV_DETAIL_TAGS_3(__VA_ARGS__)
#define TELUV_DETAIL_TAGS_5(a, ...) "[" a "]" TELUV_DETAIL_TAGS_4(__VA_ARGS__)
#define TELUV_DETAIL_TAGS_6(a, ...) "[" a "]" TELUV_DETAIL_TAGS_5(__VA_ARGS__)
#define TELUV_DETAIL_TAGS_7(a, ...) "[" a "]" TELUV_DETAIL_TAGS_6(__VA_ARGS__)
#define TELUV_DETAIL_TAGS_8(a, ...) "[" a "]" TELUV_DETAIL_TAGS_7(__VA_ARGS__)

// TELUV_CASE's arguments `name[, suite][, tags][, context]` with the tags before or after
// the suite: where the tags are (2, 3, or 0 for none), and the arguments without them. The
// rest ends with an empty argument, as TELUV_CASE's own would.
#define TELUV_DETAIL_CASE_TAGS_AT(...)                                                             \
    TELUV_DETAIL_IF(TELUV_DETAIL_IS_TAGS(TELUV_DETAIL_ARG2(__VA_ARGS__)))                          \
    (2, TELUV_DETAIL_IF(TELUV_DETAIL_IS_TAGS(TELUV_DETAIL_ARG3(__VA_ARGS__)))(3, 0))
#define TELUV_DETAIL_FROM3(...) TELUV_DETAIL_FROM3_I(__VA_ARGS__, )
#define TELUV_DETAIL_FROM3_I(a, b, ...) __VA_ARGS__
#define TELUV_DETAIL_FROM4(...) TELUV_DETAIL_FROM4_I(__VA_ARGS__, )
#define TELUV_DETAIL_FROM4_I(a, b, c, ...) __VA_ARGS__
#define TELUV_DETAIL_CASE_TAGS_0(macro, type, kind, base, fixture, ...)                            \
    macro(type, kind, base, fixture, nullptr, __VA_ARGS__)
#define TELUV_DETAIL_CASE_TAGS_2(macro, type, kind, base, fixture, ...)                            \
    macro(type, kind, base, fixture, TELUV_DETAIL_TAG_TEXT(TELUV_DETAIL_ARG2(__VA_ARGS__)),        \
          TELUV_DETAIL_FIRST(__VA_ARGS__), TELUV_DETAIL_FROM3(__VA_ARGS__))
#define TELUV_DETAIL_CASE_TAGS_3(macro, type, kind, base, fixture, ...)                            \
    macro(type, kind, base, fixture, TELUV_DETAIL_TAG_TEXT(TELUV_DETAIL_ARG3(__VA_ARGS__)),        \
          TELUV_DETAIL_FIRST(__VA_ARGS__), TELUV_DETAIL_ARG2(__VA_ARGS__),                         \
          TELUV_DETAIL_FROM4(__VA_ARGS__))

// The same for TELUV_CASES and TELUV_TYPED_CASE, whose arguments after the name,
// `[suite,][tags,] row-or-type, ...`, are never fewer than two: 1, 2 or 0.
#define TELUV_DETAIL_LIST_TAGS_AT(...)                                                             \
    TELUV_DETAIL_IF(TELUV_DETAIL_IS_TAGS(TELUV_DETAIL_FIRST(__VA_ARGS__)))                         \
    (1, TELUV_DETAIL_IF(TELUV_DETAIL_IS_TAGS(TELUV_DETAIL_ARG2(__VA_ARGS__)))(2, 0))
#define TELUV_DETAIL_LIST_TAGS_0(macro, form, kind, name, ...)                                     \
    macro(form, kind, nullptr, name, __VA_ARGS__)
#define TELUV_DETAIL_LIST_TAGS_1(macro, form, kind, name, tags, ...)                               \
    macro(form, kind, TELUV_DETAIL_TAG_TEXT(tags), name, __VA_ARGS__)
#define TELUV_DETAIL_LIST_TAGS_2(macro, form, kind, name, suite, tags, ...)                        \
    macro(form, kind, TELUV_DETAIL_TAG_TEXT(tags), name, suite, __VA_ARGS__)
