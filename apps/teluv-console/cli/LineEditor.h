#pragma once

#include "cli/Completion.h"

#include <cstdio>
#include <functional>
#include <string>

namespace TeluvConsole
{

// Reads console lines from a terminal with libedit: the "teluv> " prompt, editing, a
// history kept across runs and Tab completion. Only for a terminal on both standard input
// and standard output; other input is read as plain lines elsewhere. One at a time: the
// editor's callbacks are global.
class LineEditor
{
public:
    // `refresh` is called before each line is read, to bring the completion up to date.
    LineEditor(std::function<void(Completion&)> refresh, std::FILE* errors);
    ~LineEditor();

    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // The next line without its line end; false at the end of input (Ctrl-D).
    bool ReadLine(std::string& line);

    // While a line is read, also waits on `descriptor`: when it is readable (or a signal
    // broke the wait) `onReady` runs; when it returns true it wrote something, and the
    // prompt and the line being typed are shown again below. `endRequested` true ends the
    // input as Ctrl-D does. For --watch; before the first ReadLine only.
    // `waiting` is told when a line's reading begins and ends, and around `onReady`, which
    // is work, not a wait.
    void AlsoWaitFor(int descriptor, std::function<bool()> onReady,
                     std::function<bool()> endRequested, void (*waiting)(bool));

    // Ctrl-C while a line is typed cancels it and shows a fresh prompt: `waiting` is told
    // when a line's reading begins and ends, and `takeCancel` says (once) that a Ctrl-C
    // came meanwhile. The SIGINT handler is the caller's. Not with AlsoWaitFor.
    void CancelLinesOnInterrupt(bool (*takeCancel)(), void (*waiting)(bool));

    // `endRequested` true, checked whenever a signal breaks the wait for a key, ends the
    // input as Ctrl-D does (SIGTERM at the prompt). Replaces AlsoWaitFor's.
    void EndWhen(std::function<bool()> endRequested) { mEndRequested = std::move(endRequested); }

    // $XDG_STATE_HOME/teluv/history, or ~/.local/state/teluv/history; empty when neither
    // the variable nor a home directory is known.
    static std::string HistoryPath();

private:
    void Keep(const std::string& line);
    void ReportHistoryProblem(const std::string& what, int error);

    static int ReadCharacter(std::FILE* input);
    int WaitForCharacter();
    void Begin();

    std::function<void(Completion&)> mRefresh;
    int mDescriptor = -1;
    std::function<bool()> mOnReady;
    std::function<bool()> mEndRequested;
    void (*mWaiting)(bool) = nullptr;
    bool (*mTakeCancel)() = nullptr;
    std::FILE* mErrors;
    std::string mHistoryPath; // empty once the history cannot be kept
    bool mBegun = false;
    std::string mTestLocale = "C"; // LC_CTYPE outside the editor
    bool mCancelling = false; // a Ctrl-C: the line is being ended
    bool mCancelled = false;  // the line read is to be dropped
};

} // namespace TeluvConsole
