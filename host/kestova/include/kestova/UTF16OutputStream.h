#pragma once

#include <kestova/Export.h>
#include <kestova/UTF16String.h>

#include <cstddef>
#include <ios>
#include <ostream>
#include <string>
#include <string_view>

namespace kestova
{

// The host's output stream of UTF-16 code units.
//
// libstdc++ ships no ctype or num_put facets for char16_t: on a plain
// std::basic_ostream<char16_t>, widen() and std::endl throw std::bad_cast, narrow text
// sets failbit and integers throw. This class gives every insertion the host and its
// modules use a working form, as long as the stream is used through this type (the
// insertion operators below return it, so chains keep it):
//   - UTF-16 text (strings, views, pointers, single code units) is copied unchanged;
//   - narrow text (const char*, std::string, char) becomes one code unit per byte;
//   - integers are written in decimal (or hex/oct when the basefield says so, following
//     std::uppercase, std::showbase and, in decimal, std::showpos), floating-point values
//     in their shortest round-trip form (precision and floatfield are not used), bool
//     as 0/1 or, with std::boolalpha, true/false, pointers as 0x and lowercase hex;
//   - widen(), std::endl, std::ends and std::flush work.
// Text is never padded: the field width is reset after each insertion and not applied.
// A null const char* or const char16_t* sets badbit, as the standard inserters do.
class KESTOVA_API UTF16OutputStream : public std::basic_ostream<char16_t>
{
public:
    using Base = std::basic_ostream<char16_t>;

    explicit UTF16OutputStream(std::basic_streambuf<char16_t>* buffer);
    ~UTF16OutputStream() override;

    UTF16OutputStream(const UTF16OutputStream&) = delete;
    UTF16OutputStream& operator=(const UTF16OutputStream&) = delete;

    // Each byte becomes the code unit of the same value.
    char16_t widen(char c) const noexcept { return static_cast<unsigned char>(c); }
    char narrow(char16_t c, char fallback) const noexcept
    {
        return c < 0x80 ? static_cast<char>(c) : fallback;
    }

    UTF16OutputStream& put(char16_t c);
    UTF16OutputStream& write(const char16_t* text, std::streamsize count);
    UTF16OutputStream& flush();

    UTF16OutputStream& WriteUTF16(const char16_t* text, std::size_t count);
    UTF16OutputStream& WriteNarrow(const char* text, std::size_t count);
    UTF16OutputStream& WriteSigned(long long value);
    UTF16OutputStream& WriteUnsigned(unsigned long long value);
    UTF16OutputStream& WriteFloating(double value);
    // Shortest form that reads back as the same float (0.1f is "0.1", not its double).
    UTF16OutputStream& WriteFloating(float value);
    UTF16OutputStream& WriteBool(bool value);
    UTF16OutputStream& WritePointer(const void* pointer);
    // std::endl becomes put(u'\n') and flush(), std::ends put(u'\0'); any other manipulator
    // is called. Inline on purpose: with inline functions hidden, every module has its own
    // std::endl, so only code compiled into the caller's module can recognise its address.
    UTF16OutputStream& Apply(Base& (*manipulator)(Base&));

protected:
    // For derived streams whose buffer is a member: the stream starts without a buffer
    // (bad) and the derived constructor attaches it with rdbuf(), which clears the state.
    UTF16OutputStream();

private:
    // Runs one insertion under the stream's sentry with the standard error handling.
    template <class Insert>
    UTF16OutputStream& Guarded(Insert insert);
    UTF16OutputStream& WriteNumberText(const char* digits, std::size_t count);
};

inline UTF16OutputStream& UTF16OutputStream::Apply(Base& (*manipulator)(Base&))
{
    using Manipulator = Base& (*)(Base&);
    // std::endl itself would widen through the missing ctype facet and throw.
    if (manipulator == static_cast<Manipulator>(std::endl<char16_t, std::char_traits<char16_t>>))
    {
        put(u'\n');
        return flush();
    }
    if (manipulator == static_cast<Manipulator>(std::ends<char16_t, std::char_traits<char16_t>>))
    {
        return put(u'\0');
    }
    manipulator(*this);
    return *this;
}

// UTF-16 text.
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, const char16_t* text)
{
    if (text == nullptr)
    {
        out.setstate(std::ios_base::badbit);
        return out;
    }
    return out.WriteUTF16(text, std::char_traits<char16_t>::length(text));
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, std::u16string_view text)
{
    return out.WriteUTF16(text.data(), text.size());
}
template <class Alloc>
UTF16OutputStream&
operator<<(UTF16OutputStream& out,
           const std::basic_string<char16_t, std::char_traits<char16_t>, Alloc>& text)
{
    return out.WriteUTF16(text.data(), text.size());
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, char16_t c)
{
    return out.WriteUTF16(&c, 1);
}

// Narrow text, one code unit per byte.
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, const char* text)
{
    if (text == nullptr)
    {
        out.setstate(std::ios_base::badbit);
        return out;
    }
    return out.WriteNarrow(text, std::char_traits<char>::length(text));
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, std::string_view text)
{
    return out.WriteNarrow(text.data(), text.size());
}
template <class Traits, class Alloc>
UTF16OutputStream& operator<<(UTF16OutputStream& out,
                              const std::basic_string<char, Traits, Alloc>& text)
{
    return out.WriteNarrow(text.data(), text.size());
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, char c)
{
    return out.WriteNarrow(&c, 1);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, signed char c)
{
    return out << static_cast<char>(c);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, unsigned char c)
{
    return out << static_cast<char>(c);
}

// Numbers. In hex and octal a negative short or int shows its own bits (-1 is ffffffff),
// as the standard inserters do; WriteSigned alone would show those of a long long.
namespace detail
{
inline bool IsHexOrOctal(const std::ios_base& out)
{
    const std::ios_base::fmtflags base = out.flags() & std::ios_base::basefield;
    return base == std::ios_base::hex || base == std::ios_base::oct;
}
} // namespace detail
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, bool value)
{
    return out.WriteBool(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, short value)
{
    return detail::IsHexOrOctal(out) ? out.WriteUnsigned(static_cast<unsigned short>(value))
                                     : out.WriteSigned(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, unsigned short value)
{
    return out.WriteUnsigned(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, int value)
{
    return detail::IsHexOrOctal(out) ? out.WriteUnsigned(static_cast<unsigned int>(value))
                                     : out.WriteSigned(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, unsigned int value)
{
    return out.WriteUnsigned(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, long value)
{
    return out.WriteSigned(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, unsigned long value)
{
    return out.WriteUnsigned(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, long long value)
{
    return out.WriteSigned(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, unsigned long long value)
{
    return out.WriteUnsigned(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, float value)
{
    return out.WriteFloating(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, double value)
{
    return out.WriteFloating(value);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, long double value)
{
    return out.WriteFloating(static_cast<double>(value));
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, const void* pointer)
{
    return out.WritePointer(pointer);
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out, std::nullptr_t)
{
    return out << "nullptr";
}

// Manipulators: std::endl, std::ends and std::flush, and the format flags.
inline UTF16OutputStream&
operator<<(UTF16OutputStream& out,
           std::basic_ostream<char16_t>& (*manipulator)(std::basic_ostream<char16_t>&))
{
    return out.Apply(manipulator);
}
inline UTF16OutputStream&
operator<<(UTF16OutputStream& out,
           std::basic_ios<char16_t>& (*manipulator)(std::basic_ios<char16_t>&))
{
    manipulator(out);
    return out;
}
inline UTF16OutputStream& operator<<(UTF16OutputStream& out,
                                     std::ios_base& (*manipulator)(std::ios_base&))
{
    manipulator(out);
    return out;
}
// The host's own manipulators such as EndLine; without this, `out << EndLine` would
// convert the function to bool and write "1".
inline UTF16OutputStream& operator<<(UTF16OutputStream& out,
                                     UTF16OutputStream& (*manipulator)(UTF16OutputStream&))
{
    return manipulator(out);
}

// Ends a line the way every line of the host's streams ends: the widened line feed,
// then a flush.
inline UTF16OutputStream& EndLine(UTF16OutputStream& out)
{
    out.put(out.widen('\n'));
    return out.flush();
}

} // namespace kestova
