/*
 * Gathers how long test cases took from a mix of report files into one map keyed by UTF-16
 * qualified name. ReadDurations first turns the given paths into a flat, ordered list of files,
 * then reads each whole and chooses by its leading bytes: a SQLite database goes through
 * HistoryDatabase, and everything else is scanned as JUnit text by ReadJUnitDurations. That scan
 * is a plain search for testcase tags, with Attribute and Unescaped picking values out of them,
 * not an XML parser. Both routes assign into the same map, so the order of the files decides which
 * duration of a case stands.
 */
#include "history/DurationFiles.h"

#include "history/HistoryDatabase.h"

#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace TeluvConsole
{
namespace
{

std::u16string ToUTF16(const std::string& text)
{
    const kestova::UTF16String converted = kestova::utility::UTF8ToUTF16(text);
    return std::u16string(converted.begin(), converted.end());
}

// The five predefined entities and numeric references; anything else stays as written.
std::string Unescaped(std::string_view text)
{
    std::string result;
    for (std::size_t at = 0; at < text.size(); ++at)
    {
        // An ampersand with no semicolon after it starts no entity and is copied like an ordinary
        // character.
        const std::size_t semicolon = text[at] == '&' ? text.find(';', at) : std::string_view::npos;
        if (semicolon == std::string_view::npos)
        {
            result += text[at];
            continue;
        }
        const std::string_view entity = text.substr(at + 1, semicolon - at - 1);
        static const std::pair<std::string_view, char> named[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        const auto found = std::find_if(std::begin(named), std::end(named),
                                        [&](const auto& entry) { return entry.first == entity; });
        if (found != std::end(named))
        {
            result += found->second;
        }
        else if (entity.size() > 1 && entity[0] == '#')
        {
            // For "&#x41;" the entity is "#x41": hex, so the digits are "41" and the code is 65,
            // an 'A'. "&#65;" drops only the '#' and reads the same number in base 10.
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string digits(entity.substr(hex ? 2 : 1));
            const unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
            const char16_t units[2] = {static_cast<char16_t>(code), 0};
            // Below 0xD800 a code point is a single UTF-16 unit and no surrogate, so one unit and
            // its terminator are enough. Zero is also what strtoul returns when it finds no
            // digits.
            if (code > 0 && code < 0xD800)
            {
                result += kestova::utility::UTF16ToUTF8(kestova::UTF16String(units));
            }
        }
        else
        {
            result.append(text.substr(at, semicolon - at + 1));
        }
        // The loop's own increment then steps past the semicolon.
        at = semicolon;
    }
    return result;
}

// The value of `name` among an element's attributes (the text between its name and '>').
bool Attribute(std::string_view attributes, std::string_view name, std::string& value)
{
    // Walks the attributes pair by pair, so that text inside a quoted value is never taken for a
    // key. In ` classname="Math" name="Add"` the first round reads classname and goes on after its
    // closing quote; the second finds name.
    for (std::size_t at = 0; at < attributes.size();)
    {
        const std::size_t equals = attributes.find('=', at);
        if (equals == std::string_view::npos)
        {
            return false;
        }
        std::string_view key = attributes.substr(at, equals - at);
        // With nothing but white space before the '=', the search gives npos: the minimum then
        // removes the whole key, and npos + 1 below wraps to 0, leaving it empty.
        key.remove_prefix(std::min(key.find_first_not_of(" \t\r\n"), key.size()));
        key = key.substr(0, key.find_last_not_of(" \t\r\n") + 1);
        const std::size_t open = attributes.find_first_of("\"'", equals);
        if (open == std::string_view::npos)
        {
            return false;
        }
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        const std::size_t close = attributes.find(attributes[open], open + 1);
        if (close == std::string_view::npos)
        {
            return false;
        }
        // The whole key is compared: a search for "name" does not stop at "classname".
        if (key == name)
        {
            value = Unescaped(attributes.substr(open + 1, close - open - 1));
            return true;
        }
        at = close + 1;
    }
    return false;
}

// Follows symbolic links. A path that cannot be examined counts as no directory, so ReadDurations
// keeps it as a file and warns when opening it fails.
bool IsDirectory(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

void ReadJUnitDurations(const std::string& document,
                        std::map<std::u16string, std::chrono::microseconds>& durations)
{
    constexpr std::string_view kOpen = "<testcase";
    for (std::size_t at = document.find(kOpen); at != std::string::npos;
         at = document.find(kOpen, at + 1))
    {
        const std::size_t nameStart = at + kOpen.size();
        if (nameStart >= document.size() || std::strchr(" \t\r\n/>", document[nameStart]) == nullptr)
        {
            continue; // <testcases ...>
        }
        const std::size_t end = document.find('>', nameStart);
        // Without a closing '>' here no later tag can be complete either; the durations read so
        // far stay in the map.
        if (end == std::string::npos)
        {
            return;
        }
        const std::string_view attributes(document.data() + nameStart, end - nameStart);
        std::string name;
        std::string className;
        std::string time;
        // A case without a name or a time has nothing to record and is passed over; the rest of
        // the document is still read.
        if (!Attribute(attributes, "name", name) || !Attribute(attributes, "time", time))
        {
            continue;
        }
        // The result is not needed: without a classname the string stays empty and the name is
        // used alone.
        Attribute(attributes, "classname", className);
        char* stop = nullptr;
        const double seconds = std::strtod(time.c_str(), &stop);
        // Leaves out a time that does not start with a number, as well as infinities, NaN and
        // negative values, before llround has to convert them.
        if (stop == time.c_str() || !std::isfinite(seconds) || seconds < 0)
        {
            continue;
        }
        // The classname "Math" and the name "Add" give "Math.Add", then "root.Math.Add". A name
        // that already starts with "root." is kept, so reports with and without the prefix meet at
        // one key.
        std::string qualified = className.empty() ? name : className + "." + name;
        if (qualified.rfind("root.", 0) != 0)
        {
            qualified = "root." + qualified;
        }
        // Rounded to the nearest microsecond: "0.0125" becomes 12500. A case that appears twice
        // keeps its last time.
        durations[ToUTF16(qualified)] =
            std::chrono::microseconds(static_cast<long long>(std::llround(seconds * 1e6)));
    }
}

std::map<std::u16string, std::chrono::microseconds>
ReadDurations(const std::vector<std::string>& paths,
              const std::function<void(const std::string&)>& warning)
{
    std::map<std::u16string, std::chrono::microseconds> durations;
    std::vector<std::string> files;
    for (const std::string& path : paths)
    {
        if (!IsDirectory(path))
        {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        if (DIR* directory = ::opendir(path.c_str()))
        {
            while (const dirent* entry = ::readdir(directory))
            {
                const std::string name = entry->d_name;
                // The size test keeps the comparison within the name and leaves out a file called
                // just ".xml".
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
                {
                    found.push_back(path + "/" + name);
                }
            }
            ::closedir(directory);
        }
        // In name order, so that every machine reads them alike.
        std::sort(found.begin(), found.end());
        // The sorted files take the place of their directory in the list, so the order of the
        // given paths still decides which duration wins.
        files.insert(files.end(), found.begin(), found.end());
    }
    for (const std::string& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        if (!in)
        {
            warning("warning: --durations-from '" + file + "' cannot be read (" +
                    std::strerror(errno) + "); its durations are left out");
            continue;
        }
        const std::string contents((std::istreambuf_iterator<char>(in)), {});
        // The length is given because the magic is 15 characters and a zero byte, which a plain C
        // string would lose. Searching backwards from position 0 tests for a prefix without
        // scanning the file.
        if (contents.rfind(std::string("SQLite format 3\0", 16), 0) == 0)
        {
            HistoryDatabase::Settings settings;
            // Open returns null when the database cannot be used; it is handed the same warning
            // callback, so nothing is reported here and the next file is read.
            if (auto database = HistoryDatabase::Open(file, settings, warning))
            {
                for (const auto& [path, duration] : database->Durations())
                {
                    // The database's paths are put under "root." to match the keys made from JUnit
                    // reports.
                    durations[ToUTF16("root." + path)] = duration;
                }
            }
            continue;
        }
        ReadJUnitDurations(contents, durations);
    }
    return durations;
}

} // namespace TeluvConsole
