#include "Execution/TestLog.h"

#include <Teluv/TestFailure.h>

#include <algorithm>
#include <charconv>
#include <iterator>

namespace Teluv
{

TestLog::TestLog() = default;

TestLog::~TestLog() = default;

void TestLog::Begin(std::u16string_view earlier)
{
    mLog.Clear();
    if (!earlier.empty())
    {
        mLog << earlier;
    }
    mTicks = 0;
    mMessageStart = mLog.View().size();
    mReasonStart = 0;
}

void TestLog::Write(std::u16string_view text)
{
    mLog << text;
    mLog.put(u'\n');
}

void TestLog::Write(const TestFailure& failure)
{
    mLog << failure.Message();
    mLog.put(u'\n');
}

void TestLog::Write(const TestSkipped& skipped)
{
    mLog << u"Skipped: ";
    mReasonStart = mLog.View().size();
    mLog << skipped.Reason();
    mLog.put(u'\n');
}

void TestLog::Write(const TestError&)
{
    static constexpr char16_t kText[] = u"class TestError!\n";
    mLog.WriteUTF16(kText, std::size(kText) - 1);
}

void TestLog::Write(const Exception& exception)
{
    // A what() that returns null would set badbit and silence every later line of this
    // log; it is written as an empty text instead.
    const char* text = exception.what();
    mLog << (text != nullptr ? text : "");
    mLog.put(u'\n');
}

// The line is put together here and written at once: one insertion rather than four, each
// with its own sentry. The number reads as the stream's decimal insertion writes it.
void TestLog::WriteElapsed(std::uint64_t ticks) noexcept
{
    static constexpr char16_t kBefore[] = u"Elapsed Time: ";
    static constexpr char16_t kAfter[] = u" clock ticks.\n";
    constexpr std::size_t kBeforeUnits = std::size(kBefore) - 1;
    constexpr std::size_t kAfterUnits = std::size(kAfter) - 1;
    char digits[20]; // the 20 digits of the largest 64-bit value
    char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, ticks).ptr;
    char16_t line[kBeforeUnits + sizeof digits + kAfterUnits];
    char16_t* out = std::copy_n(kBefore, kBeforeUnits, line);
    out = std::copy(digits, digitsEnd, out);
    out = std::copy_n(kAfter, kAfterUnits, out);
    mLog.WriteUTF16(line, static_cast<std::size_t>(out - line));
    mTicks = ticks;
    mMessageStart = mLog.View().size();
}

std::u16string_view TestLog::Message() const noexcept
{
    std::u16string_view message = mLog.View().substr(mMessageStart);
    if (!message.empty() && message.back() == u'\n')
    {
        message.remove_suffix(1);
    }
    return message;
}

std::u16string_view TestLog::Reason() const noexcept
{
    if (mReasonStart == 0)
    {
        return {};
    }
    const std::u16string_view message = Message();
    return message.substr(std::min(mReasonStart - mMessageStart, message.size()));
}

UTF16OutputStream& operator<<(UTF16OutputStream& out, const TestLog& log)
{
    return out << log.Text();
}

} // namespace Teluv
