#pragma once

// Lines of a test module's source found by their markers, so that expectations follow the
// source as it changes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace TeluvTesting
{

// The number of the line of `path` that ends with the comment "// at:<marker>"; 0, and a
// test failure, when none does.
inline int MarkerLine(const std::string& path, const std::string& marker)
{
    std::ifstream file(path);
    std::string line;
    const std::string comment = "// at:" + marker;
    for (int number = 1; std::getline(file, line); ++number)
    {
        const std::size_t found = line.find(comment);
        if (found != std::string::npos && found + comment.size() == line.size())
        {
            return number;
        }
    }
    ADD_FAILURE() << "no line of " << path << " ends with " << comment;
    return 0;
}

} // namespace TeluvTesting
