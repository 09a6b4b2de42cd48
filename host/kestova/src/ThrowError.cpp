/*
 * Builds an error message from a key and up to four replacement values, then throws it as an Error
 * or prints it to stderr and returns, as one process-wide mode decides. ThrowError formats first
 * and reads the mode afterwards, so both outcomes start from the same text. In ReportAndReturn
 * mode control comes back to the caller, so code after the call must cope with being reached.
 */
#include <kestova/config/ThrowError.h>

#include <atomic>
#include <cstdio>
#include <string_view>

namespace kestova::config
{
namespace
{

std::atomic<ErrorMode> gMode{ErrorMode::Throw};

// "$$$/path=Text" carries its default text after the first '='.
std::string MessageOf(std::string_view key, const std::array<const ReplacementValue*, 4>& values)
{
    const std::size_t equals = key.find('=');
    const std::string_view text = equals == std::string_view::npos ? key : key.substr(equals + 1);

    std::string message;
    message.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index)
    {
        const char c = text[index];
        // A caret is a placeholder only before a digit 0 to 3, the valid indexes of `values`. With
        // "5" as value 0 and value 1 unset, "Got ^0 of ^1" becomes "Got 5 of ^1"; inserted text is
        // not scanned again.
        if (c == '^' && index + 1 < text.size() && text[index + 1] >= '0' && text[index + 1] <= '3')
        {
            const ReplacementValue& value =
                *values[static_cast<std::size_t>(text[index + 1] - '0')];
            if (value.HasValue())
            {
                message += value.Text();
                ++index;
                continue;
            }
        }
        message += c;
    }
    return message;
}

} // namespace

ReplacementValue::ReplacementValue(long long number)
    : mText(std::to_string(number)), mHasValue(true)
{
}

Error::Error(ErrorLevel level, std::string key, unsigned long code, long source,
             bool contractViolation, std::string message)
    : mLevel(level), mKey(std::move(key)), mCode(code), mSource(source),
      mContractViolation(contractViolation), mMessage(std::move(message))
{
}

Error::~Error() = default;

const char* Error::what() const noexcept
{
    return mMessage.c_str();
}

ErrorMode SetErrorMode(ErrorMode mode) noexcept
{
    // Swaps in one atomic step and returns the previous mode, so a caller can restore it.
    return gMode.exchange(mode, std::memory_order_acq_rel);
}

ErrorMode GetErrorMode() noexcept
{
    return gMode.load(std::memory_order_acquire);
}

void ThrowError(ErrorLevel level, const char* key, unsigned long code, long source,
                bool contractViolation, const ReplacementValue& value0,
                const ReplacementValue& value1, const ReplacementValue& value2,
                const ReplacementValue& value3)
{
    // A string_view must not be built from a null pointer, so a null key counts as empty.
    const std::string_view keyText = key != nullptr ? key : "";
    std::string message = MessageOf(keyText, {&value0, &value1, &value2, &value3});
    if (GetErrorMode() == ErrorMode::ReportAndReturn)
    {
        // One line, whatever the replacement values hold.
        for (char& c : message)
        {
            if (c == '\n' || c == '\r')
            {
                c = ' ';
            }
        }
        std::fprintf(stderr, "Error %lu/%ld: %s\n", code, source, message.c_str());
        std::fflush(stderr);
        return;
    }
    throw Error(level, std::string(keyText), code, source, contractViolation, std::move(message));
}

} // namespace kestova::config
