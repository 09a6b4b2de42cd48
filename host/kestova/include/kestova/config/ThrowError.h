#pragma once

#include <kestova/Export.h>

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace kestova::config
{

enum ErrorLevel : int
{
    kErrorLevelError = 0,
    kErrorLevelWarning = 1,
    kErrorLevelInformation = 2
};

// A value that fills one placeholder ^0 to ^3 of an error message. A default-constructed
// value fills nothing: its placeholder stays as written.
class KESTOVA_API ReplacementValue
{
public:
    ReplacementValue() = default;
    explicit ReplacementValue(std::string text) : mText(std::move(text)), mHasValue(true) {}
    explicit ReplacementValue(long long number);

    bool HasValue() const noexcept { return mHasValue; }
    const std::string& Text() const noexcept { return mText; }

private:
    std::string mText;
    bool mHasValue = false;
};

// The host's error, raised by ThrowError. Thrown by value, caught by reference; its
// type is shared by every module of the host.
class KESTOVA_API Error : public std::exception
{
public:
    Error(ErrorLevel level, std::string key, unsigned long code, long source,
          bool contractViolation, std::string message);
    ~Error() override;

    // The message: the text after the first '=' of the key (the whole key when it has
    // none), with the replacement values put in.
    const char* what() const noexcept override;

    ErrorLevel Level() const noexcept { return mLevel; }
    const std::string& Key() const noexcept { return mKey; }
    unsigned long Code() const noexcept { return mCode; }
    long Source() const noexcept { return mSource; }
    bool IsContractViolation() const noexcept { return mContractViolation; }

private:
    ErrorLevel mLevel;
    std::string mKey;
    unsigned long mCode;
    long mSource;
    bool mContractViolation;
    std::string mMessage;
};

// What ThrowError does once it has formed the error.
enum class ErrorMode
{
    Throw,          // throw it (the default)
    ReportAndReturn // write its message to standard error as one line and return
};

KESTOVA_API ErrorMode SetErrorMode(ErrorMode mode) noexcept; // returns the previous mode
KESTOVA_API ErrorMode GetErrorMode() noexcept;

// Raises a host error. `key` is "$$$/path=Message text" and must not be null; `code`
// and `source` identify the error for the host (the host's error number and the
// subsystem that raised it); `contractViolation` marks a broken contract of the caller.
// Throws Error in ErrorMode::Throw, returns after reporting in ErrorMode::ReportAndReturn.
KESTOVA_API void ThrowError(ErrorLevel level, const char* key, unsigned long code, long source,
                            bool contractViolation, const ReplacementValue& value0,
                            const ReplacementValue& value1, const ReplacementValue& value2,
                            const ReplacementValue& value3);

} // namespace kestova::config
