#pragma once

// The cases a supervised run hands out: those a path selects, in tree order, each with its
// index among them, which is how a worker names it back to its own copy of the tree.
#include <Teluv/UTF16.h>

#include <cstdint>
#include <vector>

namespace TeluvConsole
{

class Host;

struct SelectedCase
{
    std::uint32_t index = 0; // among the cases the path selects, counted from 0
    Teluv::UTF16String qualifiedName;
};

// Every case `path` selects. The one place where a narrower selection (shards, filters)
// plugs in: it may drop entries but must keep their indexes and their order.
std::vector<SelectedCase> SelectCases(Host& host, const Teluv::UTF16String& path);

} // namespace TeluvConsole
