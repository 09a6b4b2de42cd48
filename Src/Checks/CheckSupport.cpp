#include <Teluv/Checks/Context.h>
#include <Teluv/Checks/Exceptions.h>
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>

#include "Checks/ActiveCheck.h"
#include "Checks/ExpectationRecorder.h"
#include "Checks/FailureMessage.h"

#include <Teluv/TestFailure.h>

#include <kestova/utility/StringConversion.h>
#include <kestova/utility/Unicode.h>

#include <cxxabi.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <typeinfo>
#include <vector>

namespace Teluv::CheckSupport
{
namespace
{

// The innermost context line of the thread; a plain pointer, which the thread does not
// have to destroy.
thread_local const CheckContextLine* tContextTop = nullptr;

// The failure of the check being reported, from its evaluation to its report. A plain
// pointer: a thread_local with a destructor would keep the library loaded, and a host
// unloads it to reload its modules.
thread_local PendingFailure* tPending = nullptr;

std::string_view View(Chars text) noexcept
{
    return {text.data, text.size};
}

void AppendUTF16(UTF16String& out, std::string_view utf8)
{
    if (kestova::unicode::IsAscii(utf8))
    {
        out.append(utf8.begin(), utf8.end());
    }
    else
    {
        out += kestova::utility::UTF8ToUTF16(utf8);
    }
}

// One character inside quotes: the quote and backslash escaped, controls and code points
// that are not characters written as escapes, everything else as UTF-8.
void AppendEscaped(std::string& out, char32_t code, char quote)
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
    else if (kestova::unicode::NeedsEscape(code))
    {
        kestova::unicode::AppendCodePointEscape(out, code);
    }
    else
    {
        kestova::utility::AppendUTF8(out, code);
    }
}

} // namespace

namespace
{

// The context lines, outermost first, each on a line of its own after four spaces.
void AppendContext(UTF16String& message, const CheckContextLine* context)
{
    if (context == nullptr)
    {
        return;
    }
    AppendContext(message, context->below);
    static constexpr char16_t kIndent[] = u"\n    ";
    message.append(kIndent, std::size(kIndent) - 1);
    AppendUTF16(message, View(context->text));
}

// ThrowTestFailure takes every byte of the place for a code unit of its own.
void AppendBytes(UTF16String& message, std::string_view bytes)
{
    const std::size_t start = message.size();
    message.resize(start + bytes.size());
    char16_t* out = message.data() + start;
    for (const char byte : bytes)
    {
        *out++ = static_cast<unsigned char>(byte);
    }
}

std::string_view OrEmpty(const char* text) noexcept
{
    return text != nullptr ? std::string_view(text) : std::string_view();
}

void AppendFailureMessage(UTF16String& message, std::string_view description,
                          std::string_view file, int line, const char* function,
                          const CheckContextLine* context)
{
    description = description.substr(0, description.find('\0'));
    // The usual message, one line of ASCII, is made without growing on the way.
    message.reserve(message.size() + description.size() + file.size() +
                    OrEmpty(function).size() + 40);
    AppendUTF16(message, description);
    AppendBytes(message, "; file: ");
    AppendBytes(message, file);
    AppendBytes(message, "; line: ");
    char digits[16]; // a sign and the 10 digits of any int
    AppendBytes(message, std::string_view(digits, static_cast<std::size_t>(
                                                      std::to_chars(digits, digits + sizeof digits,
                                                                    line)
                                                          .ptr -
                                                      digits)));
    AppendBytes(message, "; function: ");
    AppendBytes(message, OrEmpty(function));
    AppendContext(message, context);
}

// The message of the fatal failure about to be thrown; a plain pointer, like tPending, and
// like it owned only from the report to the throw: a module that is unloaded takes its
// thread's storage with it.
thread_local UTF16String* tPrepared = nullptr;

UTF16String& Prepared()
{
    if (tPrepared == nullptr)
    {
        tPrepared = new UTF16String;
    }
    tPrepared->clear();
    return *tPrepared;
}

UTF16String TakePrepared() noexcept
{
    UTF16String message = std::move(*tPrepared);
    delete tPrepared;
    tPrepared = nullptr;
    return message;
}

// Thrown once the failure is made and everything made for it is gone (the message is a
// temporary of the throw, destroyed before the exception leaves): a frame between here and
// the handler that has something to destroy costs the unwinder a stop and a restart there.
// Inlined, so that the unwinder has one frame fewer to walk, twice.
[[noreturn, gnu::always_inline]] inline void ThrowPrepared()
{
    throw TestFailure(TakePrepared());
}

// Where a failure is charged: a Location, or a check's site.
struct Place
{
    std::string_view file;
    int line;
    const char* function;
    CheckMode mode;
};

Place PlaceOf(const Location& where) noexcept
{
    return Place{OrEmpty(where.file), where.line, where.function, where.mode};
}

// Records an expectation and returns false; for a failure to be thrown, prepares its
// message and returns true.
bool Prepare(std::string_view description, const Place& where, const CheckContextLine* context)
{
    ExpectationRecorder* const recorder = ExpectationRecorder::Current();
    if (where.mode == CheckMode::Fatal || recorder == nullptr)
    {
        AppendFailureMessage(Prepared(), description, where.file, where.line, where.function,
                             context);
        return true;
    }
    UTF16String message;
    AppendFailureMessage(message, description, where.file, where.line, where.function, context);
    recorder->Record(message);
    return false;
}

} // namespace

UTF16String FailureMessage(Chars description, const char* file, int line, const char* function,
                           const CheckContextLine* context)
{
    UTF16String message;
    AppendFailureMessage(message, View(description), OrEmpty(file), line, function, context);
    return message;
}

void ThrowFailure(Chars description, const char* file, int line, const char* function,
                  const CheckContextLine* context)
{
    AppendFailureMessage(Prepared(), View(description), OrEmpty(file), line, function, context);
    ThrowPrepared();
}

namespace
{

// Narrow text is taken for UTF-8; a byte that is not part of a well-formed sequence is
// written as \xNN.
void QuoteUTF8(std::string& out, std::string_view text, char quote)
{
    out += quote;
    while (!text.empty())
    {
        const kestova::unicode::Decoded decoded = kestova::unicode::DecodeUTF8(text);
        if (decoded.valid)
        {
            AppendEscaped(out, decoded.code, quote);
        }
        else
        {
            for (std::size_t index = 0; index < decoded.length; ++index)
            {
                kestova::unicode::AppendByteEscape(out, static_cast<unsigned char>(text[index]));
            }
        }
        text.remove_prefix(decoded.length);
    }
    out += quote;
}

// Pairs are joined; a lone surrogate is written as an escape.
void QuoteUTF16(std::string& out, std::u16string_view text, char quote)
{
    out += quote;
    while (!text.empty())
    {
        const kestova::unicode::Decoded decoded = kestova::unicode::DecodeUTF16(text);
        AppendEscaped(out, decoded.code, quote);
        text.remove_prefix(decoded.length);
    }
    out += quote;
}

void QuoteUTF32(std::string& out, std::u32string_view text, char quote)
{
    out += quote;
    for (const char32_t code : text)
    {
        AppendEscaped(out, code, quote);
    }
    out += quote;
}

void CaughtType(std::string& out)
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
    {
        out += "an unknown type";
        return;
    }
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    out += status == 0 && name != nullptr ? name : type->name();
    std::free(name);
}

void CaughtTypeAndWhat(std::string& out)
{
    CaughtType(out);
    try
    {
        throw;
    }
    catch (const std::exception& caught)
    {
        const char* what = caught.what();
        out += ": ";
        QuoteUTF8(out, what != nullptr ? what : "", '"');
    }
    catch (...)
    {
    }
}

// What the checks' own text receives of a std::string the work above wrote.
template <class Write>
void Into(Text& out, const Write& write)
{
    std::string text;
    write(text);
    out.append(text.data(), text.size());
}

} // namespace

void AppendQuotedUTF8(Text& out, Chars text, char quote)
{
    Into(out, [&](std::string& into) { QuoteUTF8(into, View(text), quote); });
}

void AppendQuotedUTF16(Text& out, Units<char16_t> text, char quote)
{
    Into(out, [&](std::string& into) { QuoteUTF16(into, {text.data, text.size}, quote); });
}

void AppendQuotedUTF32(Text& out, Units<char32_t> text, char quote)
{
    Into(out, [&](std::string& into) { QuoteUTF32(into, {text.data, text.size}, quote); });
}

void AppendCaughtType(Text& out)
{
    Into(out, [](std::string& into) { CaughtType(into); });
}

void AppendCaught(Text& out)
{
    Into(out, [](std::string& into) { CaughtTypeAndWhat(into); });
}

void Report(Chars description, const Location& where)
{
    if (Prepare(View(description), PlaceOf(where), tContextTop))
    {
        ThrowPrepared();
    }
}

namespace
{

// Enough for any nesting a test writes; deeper checks are counted, not remembered.
constexpr std::size_t kActiveChecks = 32;
thread_local ActiveCheck tActive[kActiveChecks];
thread_local std::size_t tActiveDepth = 0;

} // namespace

void BeginCheck(const char* site) noexcept
{
    // This frame lies just below the caller's: a check begun there or deeper is over.
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    while (tActiveDepth > 0 && tActiveDepth <= kActiveChecks &&
           tActive[tActiveDepth - 1].frame <= frame)
    {
        --tActiveDepth;
    }
    if (tActiveDepth < kActiveChecks)
    {
        tActive[tActiveDepth] = ActiveCheck{site, frame};
    }
    ++tActiveDepth;
}

CheckSite SiteOf(const char* site)
{
    std::string_view rest(site);
    CheckSite parsed{CheckMode::Fatal, {}, 0, {}};
    if (!rest.empty())
    {
        parsed.mode = rest.front() == 'E'   ? CheckMode::Expectation
                      : rest.front() == 'C' ? CheckMode::Continuing
                                            : CheckMode::Fatal;
        rest.remove_prefix(1);
    }
    const std::size_t fileEnd = rest.find('\n');
    parsed.file = rest.substr(0, fileEnd);
    rest.remove_prefix(fileEnd == std::string_view::npos ? rest.size() : fileEnd + 1);
    const std::size_t lineEnd = rest.find('\n');
    std::from_chars(rest.data(), rest.data() + (lineEnd == std::string_view::npos ? rest.size() : lineEnd),
                    parsed.line);
    rest.remove_prefix(lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1);
    parsed.text = rest;
    return parsed;
}

bool EndCheck(bool holds) noexcept
{
    if (holds && tActiveDepth > 0)
    {
        --tActiveDepth;
    }
    return holds;
}

const ActiveCheck* InnermostCheck() noexcept
{
    return tActiveDepth > 0 && tActiveDepth <= kActiveChecks ? &tActive[tActiveDepth - 1]
                                                             : nullptr;
}

void ForgetChecks() noexcept
{
    tActiveDepth = 0;
}

PendingFailure& StartFailure()
{
    if (tPending == nullptr)
    {
        tPending = new PendingFailure;
    }
    else
    {
        // Emptied in place, keeping the texts' storage for the next failure.
        tPending->description.clear();
        tPending->message.clear();
        tPending->threw = false;
        tPending->afterText = false;
    }
    return *tPending;
}

PendingFailure& CurrentFailure()
{
    return tPending != nullptr ? *tPending : StartFailure();
}

namespace
{

// The pending failure, taken out of the thread's state while it is reported (a check in a
// destructor run meanwhile starts one of its own), and gone once it is.
class TakenFailure
{
public:
    TakenFailure() : mFailure(tPending != nullptr ? tPending : new PendingFailure)
    {
        tPending = nullptr;
    }
    ~TakenFailure() { delete mFailure; }
    TakenFailure(const TakenFailure&) = delete;
    TakenFailure& operator=(const TakenFailure&) = delete;

    PendingFailure& operator*() const noexcept { return *mFailure; }

private:
    PendingFailure* mFailure;
};

// Reports the pending failure; returns true when it is to be thrown, its message prepared.
// Nothing made here outlives the call, so the throw that follows meets nothing to destroy.
bool PrepareTaken(const Place& where, bool joined)
{
    const TakenFailure taken;
    PendingFailure& failure = *taken;
    Place place = where;
    if (failure.threw && where.mode == CheckMode::Expectation)
    {
        place.mode = CheckMode::Fatal;
    }
    if (joined)
    {
        failure.description += failure.message;
        return Prepare(View(failure.description), place, tContextTop);
    }
    if (failure.message.empty())
    {
        return Prepare(View(failure.description), place, tContextTop);
    }
    CheckContextLine line{tContextTop, "message: "};
    line.text += failure.message;
    return Prepare(View(failure.description), place, &line);
}

bool PrepareActive(const char* function)
{
    const ActiveCheck* const check = InnermostCheck();
    const CheckSite site = SiteOf(check != nullptr ? check->site : "");
    if (tActiveDepth > 0)
    {
        --tActiveDepth;
    }
    PendingFailure& failure = CurrentFailure();
    if (failure.afterText)
    {
        Text joined = Chars(site.text.data(), site.text.size());
        joined += failure.description;
        failure.description = static_cast<Text&&>(joined);
        failure.afterText = false;
    }
    return PrepareTaken(Place{site.file, site.line, function, site.mode}, false);
}

} // namespace

void ReportActive(const char* function)
{
    if (PrepareActive(function))
    {
        ThrowPrepared();
    }
}

void ReportJoined(Chars message, const Location& where)
{
    CurrentFailure().description = message;
    if (PrepareTaken(PlaceOf(where), true))
    {
        ThrowPrepared();
    }
}

void FailPending(Chars message, const Location& where)
{
    Place place = PlaceOf(where);
    place.mode = CheckMode::Fatal;
    CurrentFailure().description = message;
    PrepareTaken(place, true); // fatal: always prepared
    ThrowPrepared();
}

void NoteThrown(const char* check)
{
    try
    {
        throw;
    }
    catch (const TestSkipped&)
    {
        throw;
    }
    catch (...)
    {
        RethrowOutcome();
    }
    PendingFailure& failure = StartFailure();
    failure.description = check;
    failure.description += " (threw ";
    AppendCaught(failure.description);
    failure.description += ')';
    failure.threw = true;
}

void Fail(Chars description, const Location& where)
{
    AppendFailureMessage(Prepared(), View(description), OrEmpty(where.file), where.line,
                         where.function,
                         tContextTop);
    ThrowPrepared();
}

namespace
{

template <class Floating>
void AppendShortest(Text& out, Floating value)
{
    char digits[128];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>((result.ec == std::errc() ? result.ptr : digits) -
                                                digits));
}

} // namespace

namespace
{

// Appends what a stream is given to a string, so that operator<< writes straight into a
// message.
class StringAppender final : public std::streambuf
{
public:
    explicit StringAppender(std::string& out) : mOut(out) {}

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
        {
            mOut += traits_type::to_char_type(c);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        mOut.append(text, static_cast<std::size_t>(count));
        return count;
    }

private:
    std::string& mOut;
};

} // namespace

void AppendThroughStream(Text& out, void (*write)(std::ostream&, const void*), const void* value)
{
    Into(out,
         [&](std::string& into)
         {
             StringAppender buffer(into);
             std::ostream stream(&buffer);
             write(stream, value);
         });
}

void AppendFloating(Text& out, float value)
{
    AppendShortest(out, value);
}

void AppendFloating(Text& out, double value)
{
    AppendShortest(out, value);
}

void AppendFloating(Text& out, long double value)
{
    AppendShortest(out, value);
}

void PushContext(CheckContextLine& line) noexcept
{
    line.below = tContextTop;
    tContextTop = &line;
}

void PopContext(const CheckContextLine& line) noexcept
{
    tContextTop = line.below;
}

Text TraceLine(const Text& text, const char* file, int line)
{
    Text out = "trace: ";
    out += text;
    out += "; file: ";
    out += file;
    out += "; line: ";
    Detail::AppendDecimal(out, static_cast<unsigned long long>(line < 0 ? 0 : line));
    return out;
}

Chars NextName(Chars& listed)
{
    std::string_view names = View(listed);
    int depth = 0;
    char quote = 0;
    std::size_t end = 0;
    for (; end < names.size(); ++end)
    {
        const char c = names[end];
        if (quote != 0)
        {
            if (c == '\\')
            {
                ++end;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '(' || c == '[' || c == '{')
        {
            ++depth;
        }
        else if (c == ')' || c == ']' || c == '}')
        {
            --depth;
        }
        else if (c == ',' && depth == 0)
        {
            break;
        }
    }
    std::string_view name = names.substr(0, end);
    names.remove_prefix(end < names.size() ? end + 1 : end);
    while (!name.empty() && name.front() == ' ')
    {
        name.remove_prefix(1);
    }
    while (!name.empty() && name.back() == ' ')
    {
        name.remove_suffix(1);
    }
    listed = Chars(names.data(), names.size());
    return Chars(name.data(), name.size());
}

} // namespace Teluv::CheckSupport

namespace Teluv::CheckSupport
{

void RethrowOutcome()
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

void AppendWhat(Text& out, const char* what)
{
    out += ": ";
    // Cut as the checks cut every text they show.
    Detail::AppendQuoted(out, Chars(what != nullptr ? what : ""), '"');
}

bool Caught(const char* check)
{
    RethrowOutcome();
    Text& description = StartFailure().description;
    description = check;
    description += " (threw ";
    AppendCaught(description);
    description += ')';
    return false;
}

void ReportCaught(const char* check, const Location& where)
{
    RethrowOutcome();
    Text description = check;
    description += " (threw ";
    AppendCaught(description);
    description += ')';
    Report(description, where);
}

bool NothingThrown(const char* check)
{
    Text& description = StartFailure().description;
    description = check;
    description += " (nothing thrown)";
    return false;
}

} // namespace Teluv::CheckSupport
