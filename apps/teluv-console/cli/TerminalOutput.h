#pragma once

#include <Teluv/RunObserver.h>

#include <csignal>
#include <streambuf>
#include <string>

namespace TeluvConsole
{

// What a terminal gets instead of the plain transcript, between the console's stream and
// its descriptor: control characters shown as escapes (so that a test's name or message
// cannot move the cursor or retitle the window), and with colour the "Running: " line of
// a failed case, its failure text and the summary's failed count in red, a skipped case's
// and the summary's skipped count in yellow, a clean summary in green. It follows the runs as an observer to know how each case ended. Pipes and
// files never get it: they keep the transcript's bytes.
//
// Text goes on by whole lines. With colour, a case's "Running: " line waits for the case
// to end (its colour is known then), and the summary for the end of the run, which tells
// the failed count.
class TerminalOutput final : public std::basic_streambuf<char16_t>, public Teluv::RunObserver
{
public:
    TerminalOutput(std::basic_streambuf<char16_t>* next, bool colour, bool escape);
    ~TerminalOutput() override;

    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    void RunStarted(const Teluv::UTF16String& path) override;
    void CaseFinished(const Teluv::UTF16String& qualifiedName, Outcome outcome,
                      std::u16string_view log) override;
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override;

    // Passes on what waits, plainly.
    void Release();
    // From a crash handler: the lines of the case that is running, which wait for its end,
    // written to `descriptor` at once as a failed case's (async-signal-safe).
    void WriteHeldAfterSignal(int descriptor) const noexcept;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char16_t* text, std::streamsize count) override;
    int sync() override;

private:
    enum class Colour
    {
        None,
        Red,
        Green,
        Yellow
    };
    void Line(std::u16string_view line); // a whole line, without its line feed
    void Emit(std::u16string_view text, Colour colour);
    void Put(std::u16string_view text);

    void Hold(std::u16string_view whole, Colour colour);

    std::basic_streambuf<char16_t>* mNext;
    std::u16string* mRendering = nullptr; // where Put goes instead of mNext, when set
    bool mColour;
    bool mEscape;
    std::u16string mLine;    // the line being written
    std::u16string mHeld;    // whole lines waiting, each ended by a line feed
    bool mHolding = false;   // from a "Running: " line to the case's end
    bool mSummary = false;   // from "Test Summary:" to the run's end
    Colour mCaseColour = Colour::None; // of the log lines of a case that failed or skipped
    // mHeld as it would reach the terminal, the case failed: bytes a crash handler may
    // write. Only what a case writes while it runs goes here, before it ends.
    std::string mHeldBytes;
    volatile std::sig_atomic_t mHeldReady = 0;
    bool mFailed = false;    // the next put failed
};

} // namespace TeluvConsole
