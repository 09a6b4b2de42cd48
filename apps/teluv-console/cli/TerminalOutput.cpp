#include "cli/TerminalOutput.h"

#include <kestova/utility/Unicode.h>

#include <algorithm>

namespace TeluvConsole
{
namespace
{

constexpr std::u16string_view kRunning = u"Running: ";
constexpr std::u16string_view kElapsed = u"Elapsed Time: ";
constexpr std::u16string_view kSummary = u"Test Summary:";
// The summary's third line is its failed count.
constexpr std::size_t kCountLines = 3;

bool StartsWith(std::u16string_view text, std::u16string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

TerminalOutput::TerminalOutput(std::basic_streambuf<char16_t>* next, bool colour, bool escape)
    : mNext(next), mColour(colour), mEscape(escape)
{
}

TerminalOutput::~TerminalOutput()
{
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
    mHolding = false;
    mFailedCase = outcome != Outcome::Passed;
    // The "Running: " line first, then what the case itself traced meanwhile.
    const std::size_t end = mHeld.find(u'\n') + 1;
    Emit(std::u16string_view(mHeld).substr(0, end), mFailedCase ? Colour::Red : Colour::None);
    Emit(std::u16string_view(mHeld).substr(end), Colour::None);
    mHeld.clear();
}

// The summary waits for the count the run reports: green when nothing failed, else its
// failed count red.
void TerminalOutput::RunFinished(std::size_t, std::size_t testsFailed, bool)
{
    if (mSummary)
    {
        std::u16string_view held = mHeld;
        for (std::size_t line = 1; line <= kCountLines && !held.empty(); ++line)
        {
            const std::size_t end = std::min(held.find(u'\n'), held.size() - 1) + 1;
            const bool count = line == kCountLines;
            Emit(held.substr(0, end),
                 testsFailed == 0 ? Colour::Green : count ? Colour::Red : Colour::None);
            held.remove_prefix(end);
        }
        Emit(held, Colour::None);
        mHeld.clear();
    }
    Release();
}

void TerminalOutput::Release()
{
    Emit(mHeld, Colour::None);
    mHeld.clear();
    mHolding = false;
    mSummary = false;
    mFailedCase = false;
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
        Release();
        mHolding = true;
    }
    else if (StartsWith(line, kSummary))
    {
        Release();
        mSummary = true;
    }
    if (mHolding)
    {
        mHeld += whole;
        return;
    }
    if (mSummary)
    {
        mHeld += whole;
        return;
    }
    if (mFailedCase)
    {
        if (line.empty())
        {
            mFailedCase = false;
        }
        Emit(whole, line.empty() || StartsWith(line, kElapsed) ? Colour::None : Colour::Red);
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
            Put(colour == Colour::Red ? u"\x1B[31m" : u"\x1B[32m");
        }
        if (!mEscape)
        {
            Put(line);
        }
        else
        {
            std::size_t plain = 0;
            for (std::size_t index = 0; index < line.size(); ++index)
            {
                const char16_t unit = line[index];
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
    if (!text.empty() &&
        mNext->sputn(text.data(), static_cast<std::streamsize>(text.size())) !=
            static_cast<std::streamsize>(text.size()))
    {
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
