#pragma once

// Check macros for test cases and the helpers they use. A failed check throws the
// TestFailure that ThrowTestFailure makes, with the file, line and function of the check
// filled in, so checks work in any function a case calls. Everything here is compiled
// into the client module; none of it is exported from it.
#include <Teluv/TestFailure.h>
#include <Teluv/UTF16.h>
#include <kestova/utility/StringConversion.h>

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

// Keeps what a header defines inside the module that compiles it, whatever visibility the
// module is built with. Without it, the statics of inline functions and templates become
// unique symbols that the dynamic loader shares between modules, and a module holding one
// can no longer be unloaded.
#define TELUV_DETAIL_LOCAL [[gnu::visibility("hidden")]]

// The function a check names in its message. A test case declared with TELUV_CASE
// defines its own, which gives the case's name; everywhere else it is the enclosing
// function's __func__.
TELUV_DETAIL_LOCAL constexpr const char* TeluvDetailFunction(const char* function) noexcept
{
    return function;
}

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

struct Location
{
    const char* file;
    int line;
    const char* function;
};

// Throws the failure of a check. The description is UTF-8 and ends at its first zero
// byte, as every text given to ThrowTestFailure does.
[[noreturn]] inline void Fail(std::string_view description, const Location& where)
{
    description = description.substr(0, description.find('\0'));
    bool plain = true;
    for (char byte : description)
    {
        plain = plain && static_cast<unsigned char>(byte) < 0x80;
    }
    if (plain)
    {
        const std::string text(description);
        ThrowTestFailure(text.c_str(), where.file, where.line, where.function);
    }
    // ThrowTestFailure takes every byte for a code unit of its own, which would garble
    // UTF-8. It still writes the location; the decoded description goes in front of it.
    try
    {
        ThrowTestFailure("", where.file, where.line, where.function);
    }
    catch (const TestFailure& located)
    {
        UTF16String message = kestova::utility::UTF8ToUTF16(description);
        message += located.Message();
        throw TestFailure(message);
    }
}

[[noreturn]] inline void Fail(const char* description, const Location& where)
{
    Fail(std::string_view(description != nullptr ? description : ""), where);
}

// ---- Writing values ----------------------------------------------------------------------

template <class T>
concept CharacterType = std::same_as<T, char> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t> || std::same_as<T, wchar_t>;

// The character type of T when T is text: a std::basic_string (any allocator) or
// std::basic_string_view with the standard traits, an array of characters, or a pointer to
// (const) characters. void otherwise.
template <class T>
struct TextTraits
{
    using Character = void;
};
template <CharacterType C, class Allocator>
struct TextTraits<std::basic_string<C, std::char_traits<C>, Allocator>>
{
    using Character = C;
    static std::basic_string_view<C>
    View(const std::basic_string<C, std::char_traits<C>, Allocator>& text)
    {
        return {text.data(), text.size()};
    }
};
template <CharacterType C>
struct TextTraits<std::basic_string_view<C>>
{
    using Character = C;
    static std::basic_string_view<C> View(std::basic_string_view<C> text) { return text; }
};
// An array holds text up to its first zero, or all of it.
template <CharacterType C, std::size_t N>
struct TextTraits<C[N]>
{
    using Character = C;
    static std::basic_string_view<C> View(const C (&text)[N])
    {
        std::size_t length = 0;
        while (length < N && text[length] != C())
        {
            ++length;
        }
        return {text, length};
    }
};
template <CharacterType C>
struct TextTraits<C*>
{
    using Character = C;
    // Only for a pointer that is not null.
    static std::basic_string_view<C> View(const C* text) { return text; }
};
template <CharacterType C>
struct TextTraits<const C*> : TextTraits<C*>
{
};

template <class T>
using TextCharacter = typename TextTraits<std::remove_cvref_t<T>>::Character;

template <class T>
concept Text = !std::is_void_v<TextCharacter<T>>;

template <class T>
concept Streamable = requires(std::ostream& out, const T& value)
{
    out << value;
};

template <class T>
struct IsPair : std::false_type
{
};
template <class First, class Second>
struct IsPair<std::pair<First, Second>> : std::true_type
{
};

enum class Form
{
    None,
    Character,
    Text,
    Null,
    Bool,
    Integer,
    Floating,
    Pointer,
    Stream,
    Enum,
    Pair,
    Range
};

// How a value of T is written; None when it cannot be.
template <class T>
consteval Form FormOf()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (CharacterType<U>)
    {
        return Form::Character;
    }
    else if constexpr (Text<U>)
    {
        return Form::Text;
    }
    else if constexpr (std::is_null_pointer_v<U>)
    {
        return Form::Null;
    }
    else if constexpr (std::same_as<U, bool>)
    {
        return Form::Bool;
    }
    else if constexpr (std::is_integral_v<U>)
    {
        // signed and unsigned char are small numbers here (std::uint8_t among them).
        return Form::Integer;
    }
    else if constexpr (std::is_floating_point_v<U>)
    {
        return Form::Floating;
    }
    else if constexpr (std::is_pointer_v<U>)
    {
        return Form::Pointer;
    }
    else if constexpr (std::is_member_pointer_v<U>)
    {
        return Form::None;
    }
    else if constexpr (Streamable<U>)
    {
        return Form::Stream;
    }
    else if constexpr (std::is_enum_v<U>)
    {
        return Form::Enum;
    }
    else if constexpr (IsPair<U>::value)
    {
        return FormOf<typename U::first_type>() != Form::None &&
                       FormOf<typename U::second_type>() != Form::None
                   ? Form::Pair
                   : Form::None;
    }
    else if constexpr (std::ranges::input_range<const U>)
    {
        using Element = std::remove_cvref_t<std::ranges::range_reference_t<const U>>;
        if constexpr (std::same_as<Element, U>)
        {
            return Form::None; // a range of itself would never end
        }
        else
        {
            return FormOf<Element>() != Form::None ? Form::Range : Form::None;
        }
    }
    else
    {
        return Form::None;
    }
}

template <class T>
inline constexpr bool kPrintable = FormOf<T>() != Form::None;

inline void AppendHex(std::string& out, std::uintmax_t value, int minimumDigits,
                      const char* alphabet = "0123456789ABCDEF")
{
    char digits[2 * sizeof value];
    int count = 0;
    do
    {
        digits[count++] = alphabet[value & 0xF];
        value >>= 4;
    } while (value != 0 || count < minimumDigits);
    while (count > 0)
    {
        out += digits[--count];
    }
}

// One character inside quotes: the quote and backslash escaped, controls and code points
// that are not characters written as escapes, everything else as UTF-8.
inline void AppendEscaped(std::string& out, char32_t code, char quote)
{
    switch (code)
    {
    case U'\\':
        out += "\\\\";
        return;
    case U'\n':
        out += "\\n";
        return;
    case U'\r':
        out += "\\r";
        return;
    case U'\t':
        out += "\\t";
        return;
    case U'\0':
        out += "\\0";
        return;
    default:
        break;
    }
    if (code == static_cast<char32_t>(quote))
    {
        out += '\\';
        out += quote;
    }
    else if (code < 0x20 || code == 0x7F)
    {
        out += "\\x";
        AppendHex(out, code, 2);
    }
    else if ((code >= 0x80 && code < 0xA0) || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
    {
        out += "\\u{";
        AppendHex(out, code, 4);
        out += '}';
    }
    else
    {
        kestova::utility::AppendUTF8(out, code);
    }
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
inline std::size_t UTF8SequenceLength(std::string_view text, char32_t& code)
{
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead < 0xE0)
    {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    }
    else if (lead >= 0xE0 && lead < 0xF0)
    {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    }
    else if (lead >= 0xF0 && lead < 0xF5)
    {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        return 0;
    }
    if (text.size() < length)
    {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index)
    {
        if ((byte(index) & 0xC0) != 0x80)
        {
            return 0;
        }
        code = (code << 6) | (byte(index) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code < 0xE000;
    return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

// Narrow text is taken for UTF-8; a byte that is not part of a well-formed sequence is
// written as \xNN.
inline void AppendQuotedUTF8(std::string& out, std::string_view text, char quote)
{
    out += quote;
    while (!text.empty())
    {
        char32_t code = 0;
        const std::size_t length = UTF8SequenceLength(text, code);
        if (length == 0)
        {
            out += "\\x";
            AppendHex(out, static_cast<unsigned char>(text[0]), 2);
            text.remove_prefix(1);
        }
        else
        {
            AppendEscaped(out, code, quote);
            text.remove_prefix(length);
        }
    }
    out += quote;
}

template <CharacterType C>
void AppendQuoted(std::string& out, std::basic_string_view<C> text, char quote)
{
    if constexpr (sizeof(C) == 1)
    {
        AppendQuotedUTF8(out, {reinterpret_cast<const char*>(text.data()), text.size()}, quote);
    }
    else if constexpr (sizeof(C) == 2)
    {
        // UTF-16: a surrogate without its partner is written as an escape.
        out += quote;
        for (std::size_t index = 0; index < text.size(); ++index)
        {
            char32_t code = static_cast<char16_t>(text[index]);
            const char32_t next =
                index + 1 < text.size() ? static_cast<char16_t>(text[index + 1]) : 0;
            if (code >= 0xD800 && code < 0xDC00 && next >= 0xDC00 && next < 0xE000)
            {
                code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
                ++index;
            }
            AppendEscaped(out, code, quote);
        }
        out += quote;
    }
    else
    {
        out += quote;
        for (C unit : text)
        {
            AppendEscaped(out, static_cast<char32_t>(unit), quote);
        }
        out += quote;
    }
}

inline void AppendDecimal(std::string& out, std::uintmax_t value)
{
    char digits[3 * sizeof value];
    int count = 0;
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
    {
        out += digits[--count];
    }
}

// Written by hand: std::to_chars for integers has function-local statics that would
// become unique symbols, and a module holding one is never unloaded.
template <std::integral Integer>
void AppendInteger(std::string& out, Integer value)
{
    if constexpr (std::is_signed_v<Integer>)
    {
        if (value < 0)
        {
            out += '-';
            // Negated as unsigned, which also holds the most negative value.
            AppendDecimal(out, std::uintmax_t(0) - static_cast<std::uintmax_t>(value));
            return;
        }
    }
    AppendDecimal(out, static_cast<std::uintmax_t>(value));
}

// The shortest form that reads back as the same value.
template <std::floating_point Floating>
void AppendFloating(std::string& out, Floating value)
{
    char digits[128];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ec == std::errc() ? result.ptr : digits);
}

// Writes `value` in the form FormOf<T> chose; only for printable types.
template <class T>
void AppendValue(std::string& out, const T& value)
{
    using U = std::remove_cvref_t<T>;
    constexpr Form form = FormOf<U>();
    static_assert(form != Form::None, "only a printable value can be written");
    if constexpr (form == Form::Character)
    {
        AppendQuoted(out, std::basic_string_view<U>(&value, 1), '\'');
    }
    else if constexpr (form == Form::Text)
    {
        if constexpr (std::is_pointer_v<U>)
        {
            if (value == nullptr)
            {
                out += "nullptr";
                return;
            }
        }
        AppendQuoted(out, TextTraits<U>::View(value), '"');
    }
    else if constexpr (form == Form::Null)
    {
        out += "nullptr";
    }
    else if constexpr (form == Form::Bool)
    {
        out += value ? "true" : "false";
    }
    else if constexpr (form == Form::Integer)
    {
        AppendInteger(out, value);
    }
    else if constexpr (form == Form::Floating)
    {
        AppendFloating(out, value);
    }
    else if constexpr (form == Form::Pointer)
    {
        if (value == nullptr)
        {
            out += "nullptr";
            return;
        }
        out += "0x";
        AppendHex(out, reinterpret_cast<std::uintptr_t>(value), 1, "0123456789abcdef");
    }
    else if constexpr (form == Form::Stream)
    {
        std::ostringstream stream;
        stream << value;
        out += std::move(stream).str();
    }
    else if constexpr (form == Form::Enum)
    {
        AppendInteger(out, static_cast<std::underlying_type_t<U>>(value));
    }
    else if constexpr (form == Form::Pair)
    {
        out += '(';
        AppendValue(out, value.first);
        out += ", ";
        AppendValue(out, value.second);
        out += ')';
    }
    else if constexpr (form == Form::Range)
    {
        // Enough to see a difference; a huge container would drown the message.
        constexpr std::size_t kShownElements = 32;
        std::size_t count = 0;
        out += '{';
        for (const auto& element : value)
        {
            if (count == kShownElements)
            {
                out += ", ...";
                break;
            }
            out += count == 0 ? "" : ", ";
            AppendValue(out, element);
            ++count;
        }
        out += '}';
    }
}

template <class T>
void AppendOperand(std::string& out, const T& value)
{
    if constexpr (kPrintable<T>)
    {
        AppendValue(out, value);
    }
    else
    {
        out += "value not printable";
    }
}

// ---- Comparing values --------------------------------------------------------------------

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
concept TextOfOneKind = Text<A> && Text<B> && std::same_as<TextCharacter<A>, TextCharacter<B>>;

// The integers std::cmp_equal and its kin accept.
template <class T>
concept PlainInteger = std::integral<T> && !std::same_as<T, bool> && !CharacterType<T>;

// Text as its code units, or nothing for a null pointer.
template <class T>
std::optional<std::basic_string_view<TextCharacter<T>>> TextOf(const T& value)
{
    using U = std::remove_cvref_t<T>;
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
bool OrderHolds(int order)
{
    if constexpr (R == Relation::Equal)
    {
        return order == 0;
    }
    else if constexpr (R == Relation::NotEqual)
    {
        return order != 0;
    }
    else if constexpr (R == Relation::Less)
    {
        return order < 0;
    }
    else if constexpr (R == Relation::LessEqual)
    {
        return order <= 0;
    }
    else if constexpr (R == Relation::Greater)
    {
        return order > 0;
    }
    else
    {
        return order >= 0;
    }
}

// A null pointer is no text: equal only to another null pointer, ordered before all text.
template <Relation R, class A, class B>
bool TextHolds(const A& a, const B& b)
{
    const auto left = TextOf(a);
    const auto right = TextOf(b);
    int order = 0;
    if (left.has_value() && right.has_value())
    {
        order = left->compare(*right);
    }
    else
    {
        order = static_cast<int>(left.has_value()) - static_cast<int>(right.has_value());
    }
    return OrderHolds<R>(order);
}

template <Relation R, class A, class B>
bool Holds(const A& a, const B& b)
{
    if constexpr (TextOfOneKind<A, B>)
    {
        return TextHolds<R>(a, b);
    }
    else if constexpr (PlainInteger<A> && PlainInteger<B>)
    {
        // By value, whatever the signedness: -1 is less than 0u.
        if constexpr (R == Relation::Equal)
        {
            return std::cmp_equal(a, b);
        }
        else if constexpr (R == Relation::NotEqual)
        {
            return std::cmp_not_equal(a, b);
        }
        else if constexpr (R == Relation::Less)
        {
            return std::cmp_less(a, b);
        }
        else if constexpr (R == Relation::LessEqual)
        {
            return std::cmp_less_equal(a, b);
        }
        else if constexpr (R == Relation::Greater)
        {
            return std::cmp_greater(a, b);
        }
        else
        {
            return std::cmp_greater_equal(a, b);
        }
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

template <class A, class B>
[[noreturn]] void FailRelation(const char* expression, const A& a, const B& b,
                               const Location& where)
{
    std::string description = expression;
    description += " (";
    if constexpr (!kPrintable<A> && !kPrintable<B>)
    {
        description += "values not printable";
    }
    else
    {
        AppendOperand(description, a);
        description += " vs ";
        AppendOperand(description, b);
    }
    description += ')';
    Fail(description, where);
}

template <Relation R, class A, class B>
void CheckRelation(const char* expression, const A& a, const B& b, const Location& where)
{
    if (!Holds<R>(a, b))
    {
        FailRelation(expression, a, b, where);
    }
}

// ---- Checking exceptions -----------------------------------------------------------------
// These are called from a handler and look at the exception it caught.

// A failed check inside the expression, or any other outcome of the library's family,
// is the case's own outcome: it passes on unchanged instead of being reported as thrown.
inline void RethrowOutcome()
{
    try
    {
        throw;
    }
    catch (const TestFailure&)
    {
        throw;
    }
    catch (const Exception&)
    {
        throw;
    }
    catch (...)
    {
    }
}

inline void AppendCaught(std::string& out, const char* standard, const char* other)
{
    try
    {
        throw;
    }
    catch (const std::exception& caught)
    {
        const char* what = caught.what();
        out += standard;
        AppendQuotedUTF8(out, what != nullptr ? what : "", '"');
    }
    catch (...)
    {
        out += other;
    }
}

[[noreturn]] inline void FailThrown(const char* check, const Location& where)
{
    RethrowOutcome();
    std::string description = check;
    description += " (";
    AppendCaught(description,
                 "threw a std::exception: ", "threw a type not derived from std::exception");
    description += ')';
    Fail(description, where);
}

template <class Type>
bool CaughtIs()
{
    try
    {
        throw;
    }
    catch (const Type&)
    {
        return true;
    }
    catch (...)
    {
        return false;
    }
}

template <class Type>
void CheckCaughtIs(const char* check, const Location& where)
{
    if (CaughtIs<Type>())
    {
        return;
    }
    RethrowOutcome();
    std::string description = check;
    description += " (";
    AppendCaught(description, "threw another std::exception: ", "threw another type");
    description += ')';
    Fail(description, where);
}

[[noreturn]] inline void FailNothingThrown(const char* check, const Location& where)
{
    Fail(std::string(check) + " (nothing thrown)", where);
}

} // namespace Detail
} // namespace Teluv

#define TELUV_DETAIL_LOCATION                                                                      \
    (::Teluv::Detail::Location{__FILE__, __LINE__, TeluvDetailFunction(__func__)})

#define TELUV_DETAIL_RELATION(relation, a, symbol, b)                                              \
    ::Teluv::Detail::CheckRelation<::Teluv::Detail::Relation::relation>(                           \
        #a " " symbol " " #b, (a), (b), TELUV_DETAIL_LOCATION)

// Fails when the expression is false. The message is the expression's text.
#define TELUV_CHECK(...)                                                                           \
    ((__VA_ARGS__) ? static_cast<void>(0)                                                          \
                   : ::Teluv::Detail::Fail(#__VA_ARGS__, TELUV_DETAIL_LOCATION))

// Compare two values, each evaluated once. The message is the comparison's text and both
// values, "a == b (3 vs 4)", or "(values not printable)".
#define TELUV_CHECK_EQ(a, b) TELUV_DETAIL_RELATION(Equal, a, "==", b)
#define TELUV_CHECK_NE(a, b) TELUV_DETAIL_RELATION(NotEqual, a, "!=", b)
#define TELUV_CHECK_LT(a, b) TELUV_DETAIL_RELATION(Less, a, "<", b)
#define TELUV_CHECK_LE(a, b) TELUV_DETAIL_RELATION(LessEqual, a, "<=", b)
#define TELUV_CHECK_GT(a, b) TELUV_DETAIL_RELATION(Greater, a, ">", b)
#define TELUV_CHECK_GE(a, b) TELUV_DETAIL_RELATION(GreaterEqual, a, ">=", b)

// Fails unless evaluating the expression throws an exception of the type (or one derived
// from it). The type is the last argument, so it may hold commas.
#define TELUV_CHECK_THROWS_AS(expression, ...)                                                     \
    do                                                                                             \
    {                                                                                              \
        bool teluvDetailThrew = false;                                                             \
        try                                                                                        \
        {                                                                                          \
            static_cast<void>(expression);                                                         \
        }                                                                                          \
        catch (...)                                                                                \
        {                                                                                          \
            teluvDetailThrew = true;                                                               \
            ::Teluv::Detail::CheckCaughtIs<__VA_ARGS__>(#expression " throws " #__VA_ARGS__,       \
                                                        TELUV_DETAIL_LOCATION);                    \
        }                                                                                          \
        if (!teluvDetailThrew)                                                                     \
        {                                                                                          \
            ::Teluv::Detail::FailNothingThrown(#expression " throws " #__VA_ARGS__,                \
                                               TELUV_DETAIL_LOCATION);                             \
        }                                                                                          \
    } while (false)

// Fails when evaluating the expression throws.
#define TELUV_CHECK_NOTHROW(...)                                                                   \
    do                                                                                             \
    {                                                                                              \
        try                                                                                        \
        {                                                                                          \
            static_cast<void>(__VA_ARGS__);                                                        \
        }                                                                                          \
        catch (...)                                                                                \
        {                                                                                          \
            ::Teluv::Detail::FailThrown(#__VA_ARGS__ " throws nothing", TELUV_DETAIL_LOCATION);    \
        }                                                                                          \
    } while (false)

// Fails with the message (a C string or anything that converts to std::string_view).
#define TELUV_FAIL(message) ::Teluv::Detail::Fail((message), TELUV_DETAIL_LOCATION)
