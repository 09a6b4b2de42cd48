/*
 * Gathers the characters written to it into lines, and lets Line decide whether a whole line goes
 * out now or waits in mHeld. Emit adds colour codes and escapes, and Put hands the result to the
 * next buffer. The observer calls settle the colour of what waits: CaseFinished for a case's
 * lines, RunFinished for the summary. The two inputs must therefore arrive in step: a "Running: "
 * line has to be written before its CaseFinished, and the summary before RunFinished, or they go
 * out uncoloured.
 */
#include "cli/TerminalOutput.h"

#include <kestova/utility/StringConversion.h>
#include <kestova/utility/Unicode.h>

#include <algorithm>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

constexpr std::u16string_view kRunning = u"Running: ";
constexpr std::u16string_view kElapsed = u"Elapsed Time: ";
constexpr std::u16string_view kSummary = u"Test Summary:";
constexpr std::u16string_view kSkippedCount = u" test(s) skipped.\n";
// The summary's third line is its failed count.
constexpr std::size_t kCountLines = 3;

bool StartsWith(std::u16string_view text, std::u16string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::u16string_view text, std::u16string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

TerminalOutput::TerminalOutput(std::basic_streambuf<char16_t>* next, bool colour, bool escape)
    : mNext(next), mColour(colour), mEscape(escape)
{
}

TerminalOutput::~TerminalOutput()
{
    // Held lines are older than the unfinished one in mLine, so they go first.
    Release();
    if (!mLine.empty())
    {
        Emit(mLine, Colour::None);
        mLine.clear();
    }
    mNext->pubsync();
}

void TerminalOutput::RunStarted(const Teluv::UTF16String&)
{
    Release();
}

void TerminalOutput::CaseFinished(const Teluv::UTF16String&, Outcome outcome, std::u16string_view)
{
    if (!mHolding)
    {
        return;
    }
    // Cleared before the bytes are touched, so that a signal handler does not read mHeldBytes
    // while it changes.
    mHeldReady = 0;
    mHeldBytes.clear();
    mHolding = false;
    // A skip is no failure: it has a colour of its own.
    mCaseColour = outcome == Outcome::Passed    ? Colour::None
                  : outcome == Outcome::Skipped ? Colour::Yellow
                                                : Colour::Red;
    // The "Running: " line first, then what the case itself traced meanwhile.
    const std::size_t end = mHeld.find(u'\n') + 1;
    // Line releases older text before it holds a "Running: " line, so that line is the first in
    // mHeld. With "Running: a\nlog\n" the case colour goes to "Running: a\n" and "log\n" stays
    // plain; the log's own colour was written by the test.
    Emit(std::u16string_view(mHeld).substr(0, end), mCaseColour);
    Emit(std::u16string_view(mHeld).substr(end), Colour::None);
    mHeld.clear();
}

// Keeps the text twice: as UTF-16 in mHeld, to be coloured once the outcome is known, and as
// finished UTF-8 in mHeldBytes. For the second, mRendering makes Put collect what Emit produces
// instead of sending it on. mHeldReady is 0 for as long as mHeldBytes is incomplete.
void TerminalOutput::Hold(std::u16string_view whole, Colour colour)
{
    mHeld += whole;
    // Rendered now, while a crash handler cannot run: it may only write bytes.
    mHeldReady = 0;
    std::u16string rendered;
    mRendering = &rendered;
    Emit(whole, colour);
    mRendering = nullptr;
    mHeldBytes += kestova::utility::UTF16ToUTF8(rendered);
    mHeldReady = 1;
}

void TerminalOutput::WriteHeldAfterSignal(int descriptor) const noexcept
{
    if (mHeldReady == 0 || !mHolding)
    {
        return;
    }
    // write may take only part of the bytes, so the loop goes on from where it stopped; an error
    // or a zero result ends it.
    for (std::size_t written = 0; written < mHeldBytes.size();)
    {
        const ssize_t put =
            ::write(descriptor, mHeldBytes.data() + written, mHeldBytes.size() - written);
        if (put <= 0)
        {
            return;
        }
        written += static_cast<std::size_t>(put);
    }
}

// The summary waits for the count the run reports: green when nothing failed, else its
// failed count red.
void TerminalOutput::RunFinished(std::size_t, std::size_t testsFailed, bool)
{
    if (mSummary)
    {
        std::u16string_view held = mHeld;
        for (std::size_t line = 1; !held.empty(); ++line)
        {
            // Without a line feed, find gives npos and min picks size - 1, so `end` is the whole
            // rest: "ab\ncd" is cut into "ab\n" and "cd".
            const std::size_t end = std::min(held.find(u'\n'), held.size() - 1) + 1;
            const std::u16string_view text = held.substr(0, end);
            const bool count = line == kCountLines;
            // With no failures the first three lines are green; otherwise only the third is red. A
            // later line is yellow if it gives the skipped count.
            Emit(text, line <= kCountLines
                           ? (testsFailed == 0 ? Colour::Green : count ? Colour::Red : Colour::None)
                       : EndsWith(text, kSkippedCount) ? Colour::Yellow
                                                       : Colour::None);
            held.remove_prefix(end);
        }
        mHeld.clear();
    }
    Release();
}

// Also forgets the case and summary states, so a run that ended without its callbacks does not
// colour or hold what comes next.
void TerminalOutput::Release()
{
    Emit(mHeld, Colour::None);
    mHeld.clear();
    mHeldReady = 0;
    mHeldBytes.clear();
    mHolding = false;
    mSummary = false;
    mCaseColour = Colour::None;
}

void TerminalOutput::Line(std::u16string_view line)
{
    std::u16string whole(line);
    whole += u'\n';
    if (!mColour)
    {
        Emit(whole, Colour::None);
        return;
    }
    if (StartsWith(line, kRunning))
    {
        // A case still held here was never reported as finished; its lines go out plainly before
        // the new case's.
        Release();
        mHolding = true;
        Hold(whole, Colour::Red);
        return;
    }
    if (StartsWith(line, kSummary))
    {
        Release();
        mSummary = true;
    }
    if (mHolding)
    {
        Hold(whole, Colour::None);
        return;
    }
    if (mSummary)
    {
        mHeld += whole;
        return;
    }
    if (mCaseColour != Colour::None)
    {
        // Lines that follow a failed or skipped case keep its colour up to the first empty line.
        // An "Elapsed Time: " line is plain but does not end the colouring.
        const Colour colour = mCaseColour;
        if (line.empty())
        {
            mCaseColour = Colour::None;
        }
        Emit(whole, line.empty() || StartsWith(line, kElapsed) ? Colour::None : colour);
        return;
    }
    Emit(whole, Colour::None);
}

void TerminalOutput::Emit(std::u16string_view text, Colour colour)
{
    // Line by line: the colour ends before each line feed, so that a line the terminal
    // scrolls keeps its background.
    while (!text.empty())
    {
        const std::size_t feed = text.find(u'\n');
        const std::u16string_view line = text.substr(0, feed);
        if (colour != Colour::None && !line.empty())
        {
            Put(colour == Colour::Red     ? u"\x1B[31m"
                : colour == Colour::Green ? u"\x1B[32m"
                                          : u"\x1B[33m");
        }
        if (!mEscape)
        {
            Put(line);
        }
        else
        {
            // `plain` is where the text not yet written starts. For "a", ESC, "b" the loop puts
            // "a" and the escape, sets `plain` to 2, and the Put after the loop writes "b".
            std::size_t plain = 0;
            for (std::size_t index = 0; index < line.size(); ++index)
            {
                const char16_t unit = line[index];
                // The control characters below 0x20 except tab, then DEL and the range 0x80 to
                // 0x9F. Emit's own colour codes go straight to Put and are not escaped.
                const bool control = (unit < 0x20 && unit != u'\t') || (unit >= 0x7F && unit < 0xA0);
                if (!control)
                {
                    continue;
                }
                Put(line.substr(plain, index - plain));
                char escape[kestova::unicode::kLongestEscape];
                char16_t wide[kestova::unicode::kLongestEscape];
                char* const escapeEnd = kestova::unicode::WriteCodePointEscape(unit, escape);
                Put(std::u16string_view(wide, std::copy(escape, escapeEnd, wide) - wide));
                plain = index + 1;
            }
            Put(line.substr(plain));
        }
        if (colour != Colour::None && !line.empty())
        {
            Put(u"\x1B[0m");
        }
        if (feed == std::u16string_view::npos)
        {
            return;
        }
        Put(u"\n");
        text.remove_prefix(feed + 1);
    }
}

void TerminalOutput::Put(std::u16string_view text)
{
    if (mRendering != nullptr)
    {
        mRendering->append(text);
        return;
    }
    if (!text.empty() &&
        mNext->sputn(text.data(), static_cast<std::streamsize>(text.size())) !=
            static_cast<std::streamsize>(text.size()))
    {
        // Remembered until the next overflow, xsputn or sync returns it to the stream: a write
        // made from an observer call has no result of its own to report.
        mFailed = true;
    }
}

TerminalOutput::int_type TerminalOutput::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
    {
        return traits_type::not_eof(c);
    }
    const char16_t unit = traits_type::to_char_type(c);
    xsputn(&unit, 1);
    if (mFailed)
    {
        mFailed = false;
        return traits_type::eof();
    }
    return c;
}

std::streamsize TerminalOutput::xsputn(const char16_t* text, std::streamsize count)
{
    std::u16string_view rest(text, static_cast<std::size_t>(count));
    // A line may arrive in pieces: after "ab", the text "c\nd" completes the line "abc" and leaves
    // "d" in mLine.
    for (std::size_t feed = rest.find(u'\n'); feed != std::u16string_view::npos; feed = rest.find(u'\n'))
    {
        mLine.append(rest.substr(0, feed));
        Line(mLine);
        mLine.clear();
        rest.remove_prefix(feed + 1);
    }
    mLine.append(rest);
    if (mFailed)
    {
        mFailed = false;
        return 0;
    }
    return count;
}

// Held lines stay held through a flush, and so does an unfinished line while a case or the summary
// is waiting; sending it would put it ahead of them.
int TerminalOutput::sync()
{
    // A line without its end yet is a prompt or the like: it goes now, uncoloured.
    if (!mLine.empty() && !mHolding && !mSummary)
    {
        Emit(mLine, Colour::None);
        mLine.clear();
    }
    if (mFailed)
    {
        mFailed = false;
        return -1;
    }
    return mNext->pubsync();
}

} // namespace TeluvConsole
