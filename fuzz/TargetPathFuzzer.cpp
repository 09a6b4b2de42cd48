// Target paths against a model of the rule written here from its description, not from
// the library's code: normalising, matching one path, and selecting by a context's paths.
//
// Input: one byte whose value modulo 5 is how many target paths there are, then fields
// (see FuzzInput.h): that many paths, then the qualified names to try.
#include "FuzzInput.h"

#include "Traversal/TargetPath.h"

#include <Teluv/TestContext.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using TeluvFuzz::Fail;
using TeluvFuzz::Readable;
using TeluvFuzz::UTF16String;

constexpr std::size_t kMaxNames = 16;

// Only U+0041..U+005A fold, each to the unit 0x20 above it.
char16_t Small(char16_t unit)
{
    const unsigned offset = static_cast<unsigned>(unit) - 0x41u;
    return offset < 26u ? static_cast<char16_t>(unit | 0x20) : unit;
}

UTF16String ModelNormalise(const UTF16String& path)
{
    const bool rooted = path.size() >= 4 && path[0] == 0x72 && path[1] == 0x6F && path[2] == 0x6F &&
                        path[3] == 0x74;
    if (rooted)
    {
        return path;
    }
    UTF16String normalised{0x72, 0x6F, 0x6F, 0x74, 0x2E};
    normalised += path;
    return normalised;
}

bool ModelMatches(const UTF16String& target, const UTF16String& name)
{
    std::size_t index = 0;
    for (const char16_t unit : target)
    {
        if (index == name.size() || Small(unit) != Small(name[index]))
        {
            return false;
        }
        ++index;
    }
    return true;
}

// `targets` are the paths as the model normalised them.
bool ModelSelected(const std::vector<UTF16String>& targets, const UTF16String& name)
{
    if (name.empty())
    {
        return false;
    }
    for (const UTF16String& target : targets)
    {
        if (ModelMatches(target, name))
        {
            return true;
        }
    }
    return false;
}

// Every A-Z and a-z swapped to the other case: a pure case difference must still match
// exactly where the model says.
UTF16String SwapCase(UTF16String text)
{
    for (char16_t& unit : text)
    {
        if ((unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z'))
        {
            unit = static_cast<char16_t>(unit ^ 0x20);
        }
    }
    return text;
}

std::string Pair(const UTF16String& target, const UTF16String& name)
{
    return "target " + Readable(target) + ", name " + Readable(name);
}

void CheckMatches(const UTF16String& target, const UTF16String& name)
{
    const bool expected = ModelMatches(target, name);
    if (Teluv::TargetPath::Matches(target, name) != expected)
    {
        Fail(std::string("Matches should be ") + (expected ? "true" : "false") + " for " +
             Pair(target, name));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TeluvFuzz::FieldReader reader(data, size);
    const std::size_t pathCount = reader.Byte() % 5;
    std::vector<UTF16String> paths;
    while (paths.size() < pathCount)
    {
        paths.push_back(reader.Field());
    }
    std::vector<UTF16String> names;
    while (!reader.AtEnd() && names.size() < kMaxNames)
    {
        names.push_back(reader.Field());
    }
    // Names that begin the way a path's normalised form does, so that matches are common
    // and not left to chance; the model decides about them like about every other name.
    const std::size_t givenNames = names.size();
    std::vector<UTF16String> targets;
    targets.reserve(paths.size());
    for (const UTF16String& path : paths)
    {
        const UTF16String& normalised = targets.emplace_back(ModelNormalise(path));
        names.push_back(normalised);
        names.push_back(SwapCase(normalised));
        if (givenNames > 0)
        {
            names.push_back(normalised + names[0]);
        }
        // Never empty: it holds at least "root".
        names.push_back(normalised.substr(0, normalised.size() - 1));
    }

    for (std::size_t index = 0; index < paths.size(); ++index)
    {
        const UTF16String& path = paths[index];
        const UTF16String normalised = Teluv::TargetPath::Normalise(path);
        if (normalised != targets[index])
        {
            Fail("Normalise(" + Readable(path) + ") gave " + Readable(normalised) + ", expected " +
                 Readable(targets[index]));
        }
        for (const UTF16String& name : names)
        {
            CheckMatches(path, name);
            CheckMatches(normalised, name);
        }
    }

    // One context for every input, as the driver reuses its own: a Reset must leave no
    // path of the input before behind.
    static Teluv::TestContext context;
    for (const UTF16String& path : paths)
    {
        context.AddTargetPath(path);
    }
    for (const UTF16String& name : names)
    {
        const bool expected = ModelSelected(targets, name);
        if (context.IsSelected(name) != expected)
        {
            std::string stored;
            for (const UTF16String& path : paths)
            {
                stored += " " + Readable(path);
            }
            Fail("IsSelected(" + Readable(name) + ") should be " + (expected ? "true" : "false") +
                 " with the paths" + stored);
        }
    }
    context.Reset();
    for (const UTF16String& name : names)
    {
        if (context.IsSelected(name))
        {
            Fail("after Reset, " + Readable(name) + " is still selected");
        }
    }
    return 0;
}
