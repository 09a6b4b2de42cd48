#pragma once

#include <Teluv/UTF16.h>
#include <kestova/oUTF16StringStream.h>

#include <cstdint>
#include <string_view>

namespace Teluv
{

class Exception;
class TestError;
class TestFailure;
class TestSkipped;

// The runner's record of the case being run: the lines gathered for it (its elapsed time
// and, if it threw, its outcome) after those that earlier cases of the same qualified name
// left. Each Write appends one line, ended by a line feed and not flushed. The runner keeps
// one and starts it anew for every case, so its stream is built once per run, not once per
// case.
class TestLog
{
public:
    TestLog();
    ~TestLog();

    TestLog(const TestLog&) = delete;
    TestLog& operator=(const TestLog&) = delete;

    // Forgets the text and starts over with `earlier`, the text of the cases of the same
    // name that ran before (empty for the first).
    void Begin(std::u16string_view earlier);

    void Write(std::u16string_view text);
    // The failure's message.
    void Write(const TestFailure& failure);
    // "Skipped: <reason>".
    void Write(const TestSkipped& skipped);
    // "class TestError!"; the error itself is not read.
    void Write(const TestError& error);
    // The exception's what(), each byte widened to one code unit.
    void Write(const Exception& exception);
    // "Elapsed Time: <ticks> clock ticks.", the number in decimal.
    void WriteElapsed(std::uint64_t ticks) noexcept;

    std::u16string_view Text() const noexcept { return mLog.View(); }
    // Of the run since the last elapsed-time line: its ticks; the lines after it, without
    // the last line feed; for a skip, its reason.
    std::uint64_t Ticks() const noexcept { return mTicks; }
    std::u16string_view Message() const noexcept;
    std::u16string_view Reason() const noexcept;

private:
    kestova::oUTF16StringStream mLog;
    std::uint64_t mTicks = 0;
    std::size_t mMessageStart = 0;
    std::size_t mReasonStart = 0; // 0: no reason

};

// Writes all text gathered in the log, and nothing else.
UTF16OutputStream& operator<<(UTF16OutputStream& out, const TestLog& log);

} // namespace Teluv
