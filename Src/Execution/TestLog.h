#pragma once

#include <Teluv/UTF16.h>
#include <kestova/oUTF16StringStream.h>

#include <cstdint>

namespace Teluv
{

class Exception;
class TestError;
class TestFailure;

// The runner's record of one qualified name: the lines gathered for it (its elapsed time
// and, if it threw, its outcome) and the counter value its timer started at. Each Write
// appends one line, ended by a line feed and not flushed. Never copied: its text stays
// where it was written.
class TestLog
{
public:
    explicit TestLog(const UTF16String& name);
    ~TestLog();

    TestLog(const TestLog&) = delete;
    TestLog& operator=(const TestLog&) = delete;

    void Write(const UTF16String& text);
    // The failure's message.
    void Write(const TestFailure& failure);
    // "class TestError!"; the error itself is not read.
    void Write(const TestError& error);
    // The exception's what(), each byte widened to one code unit.
    void Write(const Exception& exception);

    const UTF16String& Name() const noexcept { return mName; }
    kestova::oUTF16StringStream& Log() noexcept { return mLog; }
    std::u16string_view Text() const noexcept { return mLog.View(); }

    std::uint64_t Start() const noexcept { return mStart; }
    void SetStart(std::uint64_t ticks) noexcept { mStart = ticks; }

private:
    UTF16String mName;
    kestova::oUTF16StringStream mLog;
    std::uint64_t mStart = 0;
};

// Writes all text gathered in the log, and nothing else.
UTF16OutputStream& operator<<(UTF16OutputStream& out, const TestLog& log);

} // namespace Teluv
