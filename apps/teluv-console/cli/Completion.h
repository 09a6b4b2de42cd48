#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace TeluvConsole
{

// What Tab offers on a console line: command names at the start of the line, test paths
// after test.list and test.run, one path unit at a time. Path units match without regard
// to ASCII case, as target paths do, and complete to the installed spelling. Independent
// of the line editor so that it can be measured and tested on its own.
class Completion
{
public:
    void SetCommands(std::vector<std::string> names);
    // The installed cases' shown names ("Sample.Math.Add"), in any order.
    void SetPaths(const std::vector<std::string>& shownNames);

    // The commands beginning with `prefix`, sorted.
    std::vector<std::string> Commands(std::string_view prefix) const;
    // Every path that `prefix` can grow into up to the end of its next unit: a suite's
    // path ends with its dot ("Sample.Math."), a case's without. Sorted, one per unit.
    std::vector<std::string> Paths(std::string_view prefix) const;

    // The longest text all `candidates` begin with, compared without regard to ASCII case,
    // in the first one's spelling; `typed` when that is no longer than what was typed.
    // With `ignoreCase` false, compared byte for byte (file names).
    static std::string CommonPrefix(const std::vector<std::string>& candidates,
                                    std::string_view typed, bool ignoreCase = true);

    // The files and directories that `typed` (a path, absolute or relative to the working
    // directory) can grow into, a directory's with a '/' after it. Names beginning with a
    // dot only when the typed name does. Sorted.
    static std::vector<std::string> Files(std::string_view typed);

    // The commands that take a test path.
    static bool TakesTestPath(std::string_view command);

    // What Tab offers for `word` after `command` (one that takes a test path) and the
    // arguments typed between them, `earlier`: test.list's "--format" (for a word that
    // begins with '-') and its values text and json, and test paths. `separator` is what
    // the editor puts after a single candidate: a space after an option or its value,
    // nothing after a path.
    std::vector<std::string> TestArguments(std::string_view command, std::string_view earlier,
                                           std::string_view word, char& separator) const;

private:
    struct Path
    {
        std::string key; // lower case, what lookups compare
        std::string shown;
    };
    std::vector<std::string> mCommands;
    std::vector<Path> mPaths; // by key
};

} // namespace TeluvConsole
