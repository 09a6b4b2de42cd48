/*
 * Finds what can complete a word typed at the console: command names, test paths, file names and
 * the arguments of the two test commands. SetCommands and SetPaths store sorted lists that the
 * lookups read, so each must run before its lookup can find anything, and again when the names
 * change. TestArguments picks between option words and Paths, and CommonPrefix reduces a candidate
 * list to the text its members share.
 */
#include "cli/Completion.h"

#include <algorithm>
#include <initializer_list>

#include <dirent.h>
#include <sys/stat.h>

namespace TeluvConsole
{
namespace
{

// Changes ASCII letters only, whatever the locale, and leaves the bytes of UTF-8 sequences alone.
// One char stays one char, so an offset in a lowered key is also valid in the shown name.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr std::string_view kFormat = "--format";

// The candidates that begin with `word`, in their order.
std::vector<std::string> Starting(std::initializer_list<std::string_view> candidates,
                                  std::string_view word)
{
    std::vector<std::string> result;
    for (const std::string_view candidate : candidates)
    {
        // A word longer than the candidate cannot match, since substr stops at the candidate's
        // end. An empty word matches every candidate.
        if (candidate.substr(0, word.size()) == word)
        {
            result.emplace_back(candidate);
        }
    }
    return result;
}

std::string Lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), Lower);
    return result;
}

} // namespace

void Completion::SetCommands(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    // unique removes only neighbouring duplicates, so the sort must come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    mCommands = std::move(names);
}

void Completion::SetPaths(const std::vector<std::string>& shownNames)
{
    mPaths.clear();
    mPaths.reserve(shownNames.size());
    for (const std::string& name : shownNames)
    {
        mPaths.push_back({Lowered(name), name});
    }
    // Paths searches this list by halves and relies on the order by lowered key.
    std::sort(mPaths.begin(), mPaths.end(),
              [](const Path& left, const Path& right) { return left.key < right.key; });
}

std::vector<std::string> Completion::Commands(std::string_view prefix) const
{
    std::vector<std::string> result;
    for (const std::string& name : mCommands)
    {
        // Unlike paths, command names are matched with their case.
        if (name.compare(0, prefix.size(), prefix) == 0)
        {
            result.push_back(name);
        }
    }
    return result;
}

std::vector<std::string> Completion::Paths(std::string_view prefix) const
{
    // Lowered like the stored keys, so "MATH.v" finds "Math.Vector.Add".
    const std::string key = Lowered(prefix);
    const auto byKey = [](const Path& path, const std::string& wanted) { return path.key < wanted; };
    std::vector<std::string> result;
    auto at = std::lower_bound(mPaths.begin(), mPaths.end(), key, byKey);
    // One candidate per unit: after a suite's unit the search jumps past every path below
    // it, so a listing costs a lookup per candidate, not a step per installed case.
    while (at != mPaths.end() && at->key.compare(0, key.size(), key) == 0)
    {
        // The search starts where the typed text ends, so only the next unit is offered. For
        // "Math.V" and "Math.Vector.Add" the dot is at 11 and the candidate is "Math.Vector."; for
        // "Math" it is "Math.".
        const std::size_t dot = at->shown.find('.', key.size());
        if (dot == std::string::npos)
        {
            // Names that differ only in case have equal keys and stand side by side, so comparing
            // with the last result is enough to show one of them.
            if (result.empty() || Lowered(result.back()) != at->key)
            {
                result.push_back(at->shown);
            }
            ++at;
            continue;
        }
        result.push_back(at->shown.substr(0, dot + 1));
        // '.' + 1 is '/': every key below this suite sorts before its unit followed by '/'.
        std::string past = at->key.substr(0, dot);
        past += static_cast<char>('.' + 1);
        // Searching on from the current place is enough, since the wanted key sorts after it; the
        // loop therefore always advances.
        at = std::lower_bound(at, mPaths.end(), past, byKey);
    }
    return result;
}

std::string Completion::CommonPrefix(const std::vector<std::string>& candidates,
                                     std::string_view typed, bool ignoreCase)
{
    if (candidates.empty())
    {
        return std::string(typed);
    }
    // The first candidate is the measure, and each further one can only shorten it: "Math.Add" and
    // "Math.Abs" go from 8 to 6, giving "Math.A".
    std::size_t length = candidates.front().size();
    for (const std::string& candidate : candidates)
    {
        std::size_t same = 0;
        while (same < length && same < candidate.size() &&
               (ignoreCase ? Lower(candidate[same]) == Lower(candidates.front()[same])
                           : candidate[same] == candidates.front()[same]))
        {
            ++same;
        }
        length = same;
    }
    // Text is never taken away from what was typed. When more is shared, the first candidate's
    // spelling replaces the typed one, which matters if case was ignored.
    return length <= typed.size() ? std::string(typed) : candidates.front().substr(0, length);
}

std::vector<std::string> Completion::Files(std::string_view typed)
{
    const std::size_t slash = typed.rfind('/');
    const std::string directory(slash == std::string_view::npos ? "" : typed.substr(0, slash + 1));
    // The directory part keeps its slash, so its size is where the name begins: "src/ma" splits
    // into "src/" and "ma".
    const std::string_view name = typed.substr(directory.size());
    std::vector<std::string> result;
    // Without a slash the current directory is read, but candidates get no "./" in front. An
    // unreadable directory yields no candidates.
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr)
    {
        return result;
    }
    while (const dirent* entry = ::readdir(listing))
    {
        const std::string_view entryName = entry->d_name;
        // Hidden entries are offered only once the typed name itself begins with a dot.
        if (entryName == "." || entryName == ".." || entryName.compare(0, name.size(), name) != 0 ||
            (entryName[0] == '.' && (name.empty() || name[0] != '.')))
        {
            continue;
        }
        std::string candidate = directory + std::string(entryName);
        struct stat status;
        // Followed through links: a link to a directory is gone into as one.
        if (::stat(candidate.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        {
            candidate += '/';
        }
        result.push_back(std::move(candidate));
    }
    ::closedir(listing);
    // readdir promises no order.
    std::sort(result.begin(), result.end());
    return result;
}

bool Completion::TakesTestPath(std::string_view command)
{
    return command == "test.list" || command == "test.run";
}

std::vector<std::string> Completion::TestArguments(std::string_view command,
                                                  std::string_view earlier,
                                                  std::string_view word, char& separator) const
{
    separator = ' ';
    if (command == "test.list")
    {
        const std::size_t first = earlier.find_first_not_of(' ');
        earlier = first == std::string_view::npos ? std::string_view() : earlier.substr(first);
        // For empty text find_last_not_of gives npos, and adding 1 wraps to 0, so the result stays
        // empty.
        earlier = earlier.substr(0, earlier.find_last_not_of(' ') + 1);
        if (earlier.empty() && word.substr(0, kFormat.size() + 1) == "--format=")
        {
            return Starting({"--format=json", "--format=text"}, word);
        }
        if (earlier.empty() && !word.empty() && word[0] == '-')
        {
            return Starting({kFormat}, word);
        }
        if (earlier == kFormat)
        {
            return Starting({"json", "text"}, word);
        }
    }
    // Reached by test.run, and by test.list when no format word fits. A word starting with a dash
    // is not a path and gets no candidates.
    separator = '\0';
    return word.substr(0, 1) == "-" ? std::vector<std::string>() : Paths(word);
}

} // namespace TeluvConsole
