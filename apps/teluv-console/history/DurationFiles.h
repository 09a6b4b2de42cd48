#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TeluvConsole
{

// --durations-from: the cases' durations as earlier runs left them, by qualified name
// ("root.Math.Add"). Each path is a JUnit XML file (a testcase's classname + "." + name,
// "root." put in front when missing, and its time in seconds), a run history database
// (known by its first bytes), or a directory whose *.xml files are read (a CI artefact of
// every shard's report). A later file's duration of a case replaces an earlier one's. A
// path that cannot be read is one warning; the others still count.
std::map<std::u16string, std::chrono::microseconds>
ReadDurations(const std::vector<std::string>& paths,
              const std::function<void(const std::string&)>& warning);

// The testcase elements of one JUnit document, for the above.
void ReadJUnitDurations(const std::string& document,
                        std::map<std::u16string, std::chrono::microseconds>& durations);

} // namespace TeluvConsole
