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
#include <Teluv/Checks/Text.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <type_traits>

// The standard library's types are told by their shape, not by name, so that none of
// their headers is needed here: a test that holds a std::optional has included <optional>.
namespace Teluv
{
namespace CheckSupport
{

// Appends what `write` writes of `value` to a stream: the stream is made in the library,
// so that a test file pays for no more of the streams than what it declares itself.
TELUV_API void AppendThroughStream(Text& out, void (*write)(std::ostream&, const void*),
                                   const void* value);

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

template <class T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

// std::index_sequence without <utility>.
template <std::size_t... Index>
struct Indexes
{
};
#if defined(__clang__)
template <class T, T... Index>
using IndexList = Indexes<Index...>;
template <std::size_t N>
using MakeIndexes = __make_integer_seq<IndexList, std::size_t, N>;
#else
template <std::size_t N>
using MakeIndexes = Indexes<__integer_pack(N)...>;
#endif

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
template <class T>
struct TextTraits<
    T, std::enable_if_t<kIsCharacter<typename T::value_type> &&
                        std::is_same_v<typename T::traits_type,
                                       std::char_traits<typename T::value_type>> &&
                        std::is_same_v<decltype(std::declval<const T&>().data()),
                                       const typename T::value_type*> &&
                        std::is_same_v<decltype(std::declval<const T&>().size()), std::size_t>>>
{
    using Character = typename T::value_type;
    static Units<Character> View(const T& text) { return {text.data(), text.size()}; }
};
// An array holds text up to its first zero, or all of it.
template <class C, std::size_t N>
struct TextTraits<C[N], std::enable_if_t<kIsCharacter<C>>>
{
    using Character = C;
    static Units<C> View(const C (&text)[N])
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
    static Units<Character> View(const Character* text) { return text; }
};

template <class T>
using TextCharacter = typename TextTraits<Plain<T>>::Character;

template <class T>
inline constexpr bool kIsText = !std::is_void_v<TextCharacter<T>>;

// ---- Detecting what a type offers ----------------------------------------------------------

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

template <class T, class = void>
struct HasToString : std::false_type
{
};
template <class T>
struct HasToString<T, std::void_t<decltype(TeluvToString(std::declval<const T&>()))>>
    : std::true_type
{
};

// A matcher: its Describe() gives narrow text.
template <class M, class = void>
struct IsMatcher : std::false_type
{
};
template <class M>
struct IsMatcher<M, std::enable_if_t<std::is_same_v<
                        TextCharacter<decltype(std::declval<const M&>().Describe())>, char>>>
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

// A range as a range-for walks it, through its members or, for an array, its bounds.
template <class T>
constexpr auto Begin(const T& range) -> decltype(range.begin())
{
    return range.begin();
}
template <class T, std::size_t N>
constexpr const T* Begin(const T (&range)[N])
{
    return range;
}
template <class T>
constexpr auto End(const T& range) -> decltype(range.end())
{
    return range.end();
}
template <class T, std::size_t N>
constexpr const T* End(const T (&range)[N])
{
    return range + N;
}

template <class T, class = void>
struct IsRange : std::false_type
{
};
template <class T>
struct IsRange<T, std::void_t<decltype(Begin(std::declval<const T&>()) !=
                                       End(std::declval<const T&>()))>> : std::true_type
{
};

template <class T>
using RangeElement = Plain<decltype(*Begin(std::declval<const T&>()))>;

// std::optional and its like.
template <class T, class = void>
struct IsOptional : std::false_type
{
};
template <class T>
struct IsOptional<T, std::enable_if_t<std::is_same_v<decltype(std::declval<const T&>().has_value()),
                                                     bool> &&
                                      std::is_same_v<decltype(*std::declval<const T&>()),
                                                     const typename T::value_type&>>>
    : std::true_type
{
};

// std::variant and its like: visited through argument-dependent lookup.
template <class T, class = void>
struct IsVariant : std::false_type
{
};
template <class T>
struct IsVariant<T, std::enable_if_t<
                        std::is_same_v<decltype(std::declval<const T&>().valueless_by_exception()),
                                       bool> &&
                        std::is_same_v<decltype(std::declval<const T&>().index()), std::size_t>>>
    : std::true_type
{
};

template <class T>
constexpr Form FormOf();

template <class... T>
constexpr bool AllPrintable()
{
    return ((FormOf<T>() != Form::None) && ...);
}

// Lets `get<I>(value)` name the standard library's get by argument-dependent lookup in
// C++17 too, which needs some template of the name in sight; this one takes nothing real.
struct NoTuple;
template <std::size_t>
void get(const NoTuple&);

// std::pair and std::tuple: a template over their element types whose last element
// get<I> reads.
template <class T, class = void>
struct TupleOf
{
    static constexpr bool kIs = false;
};
template <template <class...> class Template, class First, class... Rest>
struct TupleOf<Template<First, Rest...>,
               std::void_t<decltype(get<sizeof...(Rest)>(
                   std::declval<const Template<First, Rest...>&>()))>>
{
    static constexpr bool kIs = true;
    static constexpr std::size_t kSize = 1 + sizeof...(Rest);
    static constexpr bool kPrintable = AllPrintable<First, Rest...>();
};

template <class T>
constexpr bool IsNullopt()
{
    // Told by name: the type is empty and offers nothing else to know it by.
    constexpr const char* name = __PRETTY_FUNCTION__;
    constexpr const char* wanted = " std::nullopt_t]";
    std::size_t size = 0;
    while (name[size] != '\0')
    {
        ++size;
    }
    constexpr std::size_t length = 16;
    if (size < length)
    {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i)
    {
        if (name[size - length + i] != wanted[i])
        {
            return false;
        }
    }
    return true;
}

// The results of <=>: a class with its own less and greater.
template <class T, class = void>
struct IsOrdering : std::false_type
{
};
template <class T>
struct IsOrdering<T, std::enable_if_t<std::is_same_v<std::remove_cv_t<decltype(T::less)>, T> &&
                                      std::is_same_v<std::remove_cv_t<decltype(T::greater)>, T>>>
    : std::true_type
{
};


template <class T>
struct VariantPrintable : std::false_type
{
};
template <template <class...> class Variant, class... Alternatives>
struct VariantPrintable<Variant<Alternatives...>>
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
    else if constexpr (IsOrdering<U>::value)
    {
        return Form::Ordering;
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
    else if constexpr (IsStreamable<U>::value)
    {
        // Before the shapes below, which a type of the user's may have too.
        return Form::Stream;
    }
    else if constexpr (IsOptional<U>::value)
    {
        return FormOf<typename U::value_type>() != Form::None ? Form::Optional : Form::None;
    }
    else if constexpr (IsVariant<U>::value)
    {
        return VariantPrintable<U>::value ? Form::Variant : Form::None;
    }
    else if constexpr (TupleOf<U>::kIs)
    {
        return TupleOf<U>::kPrintable ? Form::Tuple : Form::None;
    }
    else if constexpr (std::is_class_v<U> && std::is_empty_v<U> && IsNullopt<U>())
    {
        return Form::Nullopt;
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
template <class Out, class C>
void AppendQuotedUnits(Out& out, Units<C> text, char quote)
{
    Through(out,
            [text, quote](Text& into)
            {
                if constexpr (sizeof(C) == 1)
                {
                    CheckSupport::AppendQuotedUTF8(
                        into, Chars(reinterpret_cast<const char*>(text.data), text.size), quote);
                }
                else if constexpr (sizeof(C) == 2)
                {
                    CheckSupport::AppendQuotedUTF16(
                        into,
                        Units<char16_t>(reinterpret_cast<const char16_t*>(text.data), text.size),
                        quote);
                }
                else
                {
                    static_assert(sizeof(C) == 4, "characters of one, two or four bytes");
                    CheckSupport::AppendQuotedUTF32(
                        into,
                        Units<char32_t>(reinterpret_cast<const char32_t*>(text.data), text.size),
                        quote);
                }
            });
}

// Text in quotes; beyond kShownTextUnits code units it is cut, and the marker after it
// gives the whole length: "aaa..."... (1000 code units).
template <class Out, class C>
void AppendQuoted(Out& out, Units<C> text, char quote)
{
    if (text.size <= kShownTextUnits)
    {
        AppendQuotedUnits(out, text, quote);
        return;
    }
    AppendQuotedUnits(out, text.Part(0, kShownTextUnits), quote);
    out += "... (";
    AppendDecimal(out, text.size);
    out += " code units)";
}

template <class Out, class Integer>
void AppendInteger(Out& out, Integer value)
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

template <class Out>
void AppendPointer(Out& out, std::uintptr_t value)
{
    if (value == 0)
    {
        out += "nullptr";
        return;
    }
    char digits[2 + 2 * sizeof value];
    std::size_t count = 0;
    do
    {
        digits[sizeof digits - 1 - count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    digits[sizeof digits - 1 - count++] = 'x';
    digits[sizeof digits - 1 - count++] = '0';
    out.append(digits + (sizeof digits - count), count);
}

template <class Out, class T>
void AppendValue(Out& out, const T& value);
template <class Out, class T>
void AppendStreamed(Out& out, const T& value);

template <class Out, class Tuple, std::size_t... Index>
void AppendElements(Out& out, const Tuple& tuple, Indexes<Index...>)
{
    out += '(';
    ((out += Index == 0 ? "" : ", ", AppendValue(out, get<Index>(tuple))), ...);
    out += ')';
}

// Writes `value` in the form FormOf<T> chose; only for printable types.
template <class Out, class T>
void AppendValue(Out& out, const T& value)
{
    using U = Plain<T>;
    constexpr Form form = FormOf<U>();
    static_assert(form != Form::None, "only a printable value can be written");
    if constexpr (form == Form::Custom)
    {
        AppendStreamed(out, TeluvToString(value));
    }
    else if constexpr (form == Form::Character)
    {
        AppendQuoted(out, Units<U>(&value, 1), '\'');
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
        visit([&out](const auto& alternative) { AppendValue(out, alternative); }, value);
    }
    else if constexpr (form == Form::Tuple)
    {
        AppendElements(out, value, MakeIndexes<TupleOf<U>::kSize>());
    }
    else if constexpr (form == Form::Stream)
    {
        Through(out,
                [&value](Text& into)
                {
                    CheckSupport::AppendThroughStream(
                        into, [](std::ostream& stream, const void* streamed)
                        { stream << *static_cast<const T*>(streamed); },
                        &value);
                });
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

template <class Out, class T>
void AppendOperand(Out& out, const T& value)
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
template <class Out, class T>
void AppendStreamed(Out& out, const T& value)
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
                const Chars text = TextTraits<Plain<T>>::View(value);
                out.append(text.data, text.size);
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

    Text Take() { return static_cast<Text&&>(mText); }

private:
    Text mText;
};

} // namespace Detail
} // namespace Teluv
