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

    // $XDG_STATE_HOME/teluv/history, or ~/.local/state/teluv/history; empty when neither
    // the variable nor a home directory is known.
    static std::string HistoryPath();

private:
    void Keep(const std::string& line);
    void ReportHistoryProblem(const std::string& what, int error);

    std::function<void(Completion&)> mRefresh;
    std::FILE* mErrors;
    std::string mHistoryPath; // empty once the history cannot be kept
};

} // namespace TeluvConsole
