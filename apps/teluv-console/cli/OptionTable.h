#pragma once

// The rows of the options table, which cli/CommandLine.cpp holds: the parser reads them, and
// cli/Usage.cpp makes --help and the options section of docs/console.md of them.
#include "cli/CommandLine.h"

#include <array>
#include <span>
#include <string>

namespace TeluvConsole
{

// Stores an option's value in the options, or throws UsageError for a bad one; gets the
// option's name as typed.
using Apply = void (*)(Options&, const std::string& name, const std::string& value);

struct Option
{
    const char* section;   // the heading it is shown under; rows of one section stand together
    const char* name;
    const char* shortName; // or nullptr
    const char* value;     // the value's placeholder in the help, or nullptr for a flag
    const char* help;      // one paragraph, wrapped when shown
    const char* docs;      // more for docs/console.md, or nullptr
    Apply apply;
    const char* bareValue = nullptr;         // the value of the name alone, when it may be left out
    std::array<const char*, 4> choices = {}; // with bareValue: the words taken as the value
};

// The table, in the order shown.
std::span<const Option> OptionTable();

} // namespace TeluvConsole
