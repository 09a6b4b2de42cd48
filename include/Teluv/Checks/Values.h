#pragma once

// How the checks write values in their messages. For a type of your own, declare in its
// namespace (found by argument-dependent lookup)
//
//   std::string TeluvToString(const Money& money);      // the text the checks show
//
// which comes before everything below, operator<< included. An enumeration may name its
// values the same way: `const char* TeluvEnumName(Colour)` returning the name, or null for
// a value without one, makes Colour::Green show as "Green (2)".
//
// Everything else is written by its type: text in quotes with escapes, characters in
// single quotes, numbers (small integer types too), floating-point values in the shortest
// form that reads back exactly, pointers in hex, nullptr, bool, std::optional (nullopt),
// std::variant (its alternative), pairs and tuples in parentheses, then anything with an
// operator<<, enumerations by number, and ranges of printable elements in braces. A type
// that is none of these shows as "value not printable".
#include <Teluv/Checks/Report.h>

#include <cstddef>
#include <cstdint>
#if __cplusplus >= 202002L && __has_include(<compare>)
#include <compare>
#define TELUV_DETAIL_ORDERINGS 1
#else
#define TELUV_DETAIL_ORDERINGS 0
#endif
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace Teluv
{
namespace CheckSupport
{

// Appends what `write` writes of `value` to a stream: the stream is made in the library,
// so that a test file pays for no more of the streams than what it declares itself.
TELUV_API void AppendThroughStream(std::string& out, void (*write)(std::ostream&, const void*),
                                   const void* value);

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

template <class T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
struct IsCharacter
    : std::integral_constant<bool, std::is_same_v<T, char> || std::is_same_v<T, char16_t> ||
                                       std::is_same_v<T, char32_t> || std::is_same_v<T, wchar_t>
#if defined(__cpp_char8_t)
                                       || std::is_same_v<T, char8_t>
#endif
                             >
{
};
template <class T>
inline constexpr bool kIsCharacter = IsCharacter<T>::value;

// The character type of T when T is text: a std::basic_string (any allocator) or
// std::basic_string_view with the standard traits, an array of characters, or a pointer to
// (const) characters. void otherwise.
template <class T, class = void>
struct TextTraits
{
    using Character = void;
};
template <class C, class Allocator>
struct TextTraits<std::basic_string<C, std::char_traits<C>, Allocator>,
                  std::enable_if_t<kIsCharacter<C>>>
{
    using Character = C;
    static std::basic_string_view<C>
    View(const std::basic_string<C, std::char_traits<C>, Allocator>& text)
    {
        return {text.data(), text.size()};
    }
};
template <class C>
struct TextTraits<std::basic_string_view<C>, std::enable_if_t<kIsCharacter<C>>>
{
    using Character = C;
    static std::basic_string_view<C> View(std::basic_string_view<C> text) { return text; }
};
// An array holds text up to its first zero, or all of it.
template <class C, std::size_t N>
struct TextTraits<C[N], std::enable_if_t<kIsCharacter<C>>>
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
template <class C>
struct TextTraits<C*, std::enable_if_t<kIsCharacter<std::remove_const_t<C>>>>
{
    using Character = std::remove_const_t<C>;
    // Only for a pointer that is not null.
    static std::basic_string_view<Character> View(const Character* text) { return text; }
};

template <class T>
using TextCharacter = typename TextTraits<Plain<T>>::Character;

template <class T>
inline constexpr bool kIsText = !std::is_void_v<TextCharacter<T>>;

// ---- Detecting what a type offers ----------------------------------------------------------

template <class T, class = void>
struct HasToString : std::false_type
{
};
template <class T>
struct HasToString<T, std::void_t<decltype(TeluvToString(std::declval<const T&>()))>>
    : std::true_type
{
};

template <class T, class = void>
struct HasEnumName : std::false_type
{
};
template <class T>
struct HasEnumName<T, std::void_t<decltype(TeluvEnumName(std::declval<T>()))>> : std::true_type
{
};

template <class T, class = void>
struct IsStreamable : std::false_type
{
};
template <class T>
struct IsStreamable<
    T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type
{
};

template <class T, class = void>
struct IsRange : std::false_type
{
};
template <class T>
struct IsRange<T, std::void_t<decltype(std::begin(std::declval<const T&>()) !=
                                       std::end(std::declval<const T&>()))>> : std::true_type
{
};

template <class T>
using RangeElement = Plain<decltype(*std::begin(std::declval<const T&>()))>;

template <template <class...> class Template, class T>
struct IsInstance : std::false_type
{
};
template <template <class...> class Template, class... Arguments>
struct IsInstance<Template, Template<Arguments...>> : std::true_type
{
};

enum class Form
{
    None,
    Custom,
    Character,
    Text,
    Null,
    Nullopt,
    Bool,
    Integer,
    Floating,
    Pointer,
    Optional,
    Variant,
    Tuple,
    Stream,
    Enum,
    Range,
    Ordering
};

// The results of <=>.
template <class T>
inline constexpr bool kIsOrdering =
#if TELUV_DETAIL_ORDERINGS
    std::is_same_v<T, std::strong_ordering> || std::is_same_v<T, std::weak_ordering> ||
    std::is_same_v<T, std::partial_ordering>;
#else
    false;
#endif

template <class T>
constexpr Form FormOf();

template <class... T>
constexpr bool AllPrintable()
{
    return ((FormOf<T>() != Form::None) && ...);
}

template <class T>
constexpr bool TupleElementsPrintable(std::index_sequence<>)
{
    return true;
}
template <class T, std::size_t... Index>
constexpr bool TupleElementsPrintable(std::index_sequence<Index...>)
{
    return AllPrintable<std::tuple_element_t<Index, T>...>();
}

template <class T>
struct VariantPrintable : std::false_type
{
};
template <class... Alternatives>
struct VariantPrintable<std::variant<Alternatives...>>
    : std::integral_constant<bool, AllPrintable<Alternatives...>()>
{
};

// How a value of T is written; None when it cannot be.
template <class T>
constexpr Form FormOf()
{
    using U = Plain<T>;
    if constexpr (HasToString<U>::value)
    {
        return Form::Custom;
    }
    else if constexpr (kIsCharacter<U>)
    {
        return Form::Character;
    }
    else if constexpr (kIsText<U>)
    {
        return Form::Text;
    }
    else if constexpr (std::is_null_pointer_v<U>)
    {
        return Form::Null;
    }
    else if constexpr (kIsOrdering<U>)
    {
        return Form::Ordering;
    }
    else if constexpr (std::is_same_v<U, std::nullopt_t>)
    {
        return Form::Nullopt;
    }
    else if constexpr (std::is_same_v<U, bool>)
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
    else if constexpr (IsInstance<std::optional, U>::value)
    {
        return FormOf<typename U::value_type>() != Form::None ? Form::Optional : Form::None;
    }
    else if constexpr (IsInstance<std::variant, U>::value)
    {
        return VariantPrintable<U>::value ? Form::Variant : Form::None;
    }
    else if constexpr (IsInstance<std::pair, U>::value || IsInstance<std::tuple, U>::value)
    {
        return TupleElementsPrintable<U>(std::make_index_sequence<std::tuple_size_v<U>>())
                   ? Form::Tuple
                   : Form::None;
    }
    else if constexpr (IsStreamable<U>::value)
    {
        return Form::Stream;
    }
    else if constexpr (std::is_enum_v<U>)
    {
        return Form::Enum;
    }
    else if constexpr (IsRange<U>::value)
    {
        if constexpr (std::is_same_v<RangeElement<U>, U>)
        {
            return Form::None; // a range of itself would never end
        }
        else
        {
            return FormOf<RangeElement<U>>() != Form::None ? Form::Range : Form::None;
        }
    }
    else
    {
        return Form::None;
    }
}

template <class T>
inline constexpr bool kPrintable = FormOf<T>() != Form::None;

// Enough to see a value; a huge one would drown the message.
inline constexpr std::size_t kShownTextUnits = 256;
inline constexpr std::size_t kShownElements = 32;

// Text in quotes, without its cut: narrow text (and char8_t) is taken for UTF-8, char16_t
// for UTF-16, char32_t and wchar_t for UTF-32.
template <class C>
void AppendQuotedUnits(std::string& out, std::basic_string_view<C> text, char quote)
{
    if constexpr (sizeof(C) == 1)
    {
        CheckSupport::AppendQuotedUTF8(
            out, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), quote);
    }
    else if constexpr (sizeof(C) == 2)
    {
        CheckSupport::AppendQuotedUTF16(
            out, std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()),
            quote);
    }
    else
    {
        static_assert(sizeof(C) == 4, "characters of one, two or four bytes");
        CheckSupport::AppendQuotedUTF32(
            out, std::u32string_view(reinterpret_cast<const char32_t*>(text.data()), text.size()),
            quote);
    }
}

// Text in quotes; beyond kShownTextUnits code units it is cut, and the marker after it
// gives the whole length: "aaa..."... (1000 code units).
template <class C>
void AppendQuoted(std::string& out, std::basic_string_view<C> text, char quote)
{
    if (text.size() <= kShownTextUnits)
    {
        AppendQuotedUnits(out, text, quote);
        return;
    }
    AppendQuotedUnits(out, text.substr(0, kShownTextUnits), quote);
    out += "... (";
    AppendDecimal(out, text.size());
    out += " code units)";
}

template <class Integer>
void AppendInteger(std::string& out, Integer value)
{
    if constexpr (std::is_signed_v<Integer>)
    {
        if (value < 0)
        {
            out += '-';
            // Negated as unsigned, which also holds the most negative value.
            AppendDecimal(out, 0ull - static_cast<unsigned long long>(value));
            return;
        }
    }
    AppendDecimal(out, static_cast<unsigned long long>(value));
}


inline void AppendPointer(std::string& out, std::uintptr_t value)
{
    if (value == 0)
    {
        out += "nullptr";
        return;
    }
    char digits[2 * sizeof value];
    int count = 0;
    do
    {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    out += "0x";
    while (count > 0)
    {
        out += digits[--count];
    }
}

template <class T>
void AppendValue(std::string& out, const T& value);

template <class Tuple, std::size_t... Index>
void AppendElements(std::string& out, const Tuple& tuple, std::index_sequence<Index...>)
{
    out += '(';
    ((out += Index == 0 ? "" : ", ", AppendValue(out, std::get<Index>(tuple))), ...);
    out += ')';
}

// Writes `value` in the form FormOf<T> chose; only for printable types.
template <class T>
void AppendValue(std::string& out, const T& value)
{
    using U = Plain<T>;
    constexpr Form form = FormOf<U>();
    static_assert(form != Form::None, "only a printable value can be written");
    if constexpr (form == Form::Custom)
    {
        out += TeluvToString(value);
    }
    else if constexpr (form == Form::Character)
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
    else if constexpr (form == Form::Nullopt)
    {
        out += "nullopt";
    }
    else if constexpr (form == Form::Ordering)
    {
        out += value < 0 ? "less" : value > 0 ? "greater" : value == 0 ? "equal" : "unordered";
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
        AppendPointer(out, reinterpret_cast<std::uintptr_t>(value));
    }
    else if constexpr (form == Form::Optional)
    {
        if (value.has_value())
        {
            AppendValue(out, *value);
        }
        else
        {
            out += "nullopt";
        }
    }
    else if constexpr (form == Form::Variant)
    {
        if (value.valueless_by_exception())
        {
            out += "valueless variant";
            return;
        }
        std::visit([&out](const auto& alternative) { AppendValue(out, alternative); }, value);
    }
    else if constexpr (form == Form::Tuple)
    {
        AppendElements(out, value, std::make_index_sequence<std::tuple_size_v<U>>());
    }
    else if constexpr (form == Form::Stream)
    {
        CheckSupport::AppendThroughStream(
            out, [](std::ostream& stream, const void* streamed)
            { stream << *static_cast<const T*>(streamed); },
            &value);
    }
    else if constexpr (form == Form::Enum)
    {
        if constexpr (HasEnumName<U>::value)
        {
            const char* name = TeluvEnumName(value);
            if (name != nullptr)
            {
                out += name;
                out += " (";
                AppendInteger(out, static_cast<std::underlying_type_t<U>>(value));
                out += ')';
                return;
            }
        }
        AppendInteger(out, static_cast<std::underlying_type_t<U>>(value));
    }
    else if constexpr (form == Form::Range)
    {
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

// What a stream expression appends to a line of text, as TELUV_INFO, TELUV_FAIL and a
// check's streamed message take it: text as it is, every other value as the checks write it.
template <class T>
void AppendStreamed(std::string& out, const T& value)
{
    if constexpr (kIsText<T>)
    {
        if constexpr (std::is_same_v<TextCharacter<T>, char>)
        {
            if constexpr (std::is_pointer_v<Plain<T>>)
            {
                out += value != nullptr ? value : "nullptr";
            }
            else
            {
                out += TextTraits<Plain<T>>::View(value);
            }
        }
        else
        {
            AppendOperand(out, value);
        }
    }
    else if constexpr (std::is_same_v<Plain<T>, char>)
    {
        out += value;
    }
    else
    {
        AppendOperand(out, value);
    }
}

class MessageBuilder
{
public:
    template <class T>
    MessageBuilder& operator<<(const T& value)
    {
        AppendStreamed(mText, value);
        return *this;
    }

    std::string Take() { return std::move(mText); }

private:
    std::string mText;
};

} // namespace Detail
} // namespace Teluv
