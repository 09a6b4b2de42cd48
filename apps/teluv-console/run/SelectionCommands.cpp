/*
 * Builds a Selection and a policy from parsed options and carries out the list and run commands on
 * a Host. A command settles its path, lets the Host walk the cases through a fresh selector, and
 * then passes the number matched to CheckMatched, which warns when it is zero. That number is
 * complete only after the walk, so the check comes last. Small selectors wrapped around the main
 * one gate it, record what it keeps, or replace it when the list of cases is already made.
 */
#include "run/SelectionCommands.h"

#include "cli/CommandLine.h"
#include "host/Host.h"
#include "run/JsonListing.h"

#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <stdexcept>

namespace TeluvConsole
{
namespace
{

// Records every case a walk offers and keeps none.
class NameRecorder final : public Teluv::CaseSelector
{
public:
    bool Selects(const Teluv::UTF16String& qualifiedName, std::size_t) override
    {
        names.emplace_back(qualifiedName.begin(), qualifiedName.end());
        return false;
    }
    std::vector<std::u16string> names;
};

std::u16string FromUTF8(const std::string& text)
{
    const kestova::UTF16String converted = kestova::utility::UTF8ToUTF16(text);
    return std::u16string(converted.begin(), converted.end());
}

// The selection's answer first, so that its counts see every case the path offers.
class GatedSelector final : public Teluv::CaseSelector
{
public:
    // Keeps a reference and a pointer and owns neither, so both selectors must outlive the walk. A
    // null gate lets through whatever the selection keeps.
    GatedSelector(Teluv::CaseSelector& selection, Teluv::CaseSelector* gate)
        : mSelection(selection), mGate(gate)
    {
    }
    bool Selects(const Teluv::UTF16String& qualifiedName, std::size_t index) override
    {
        // Goes through SelectsCase, so the gate applies whichever of the two methods the walk
        // calls.
        return SelectsCase(qualifiedName, index, Teluv::OfferedCase{});
    }
    bool SelectsCase(const Teluv::UTF16String& qualifiedName, std::size_t index,
                     const Teluv::OfferedCase& offered) override
    {
        // The gate is asked only about cases the selection keeps, and its refusal leaves the
        // selection's counts as they are.
        return mSelection.SelectsCase(qualifiedName, index, offered) &&
               (mGate == nullptr || mGate->SelectsCase(qualifiedName, index, offered));
    }

private:
    Teluv::CaseSelector& mSelection;
    Teluv::CaseSelector* mGate;
};

// The list handed to an ordered run is the selection already.
class KeepAll final : public Teluv::CaseSelector
{
public:
    bool Selects(const Teluv::UTF16String&, std::size_t) override { return true; }
};

} // namespace

Selection SelectionFrom(const SelectionOptions& options)
{
    std::set<std::u16string> exact;
    for (const std::string& path : options.exact)
    {
        // Options give paths below the root, while Selector looks up the full qualified name:
        // "Math.Add" is stored as "root.Math.Add". A path given twice is stored once.
        exact.insert(u"root." + FromUTF8(path));
    }
    CaseFilter filter;
    for (const std::string& patterns : options.filters)
    {
        try
        {
            // All values go into one filter, so "--filter A --filter B" selects the same as
            // "--filter A,B".
            filter.Add(patterns);
        }
        catch (const std::invalid_argument& error)
        {
            throw UsageError(error.what());
        }
    }
    std::optional<Shard> shard;
    // A shard needs both numbers; with one alone nothing is cut. The count must not be 0, as the
    // selector takes positions modulo it.
    if (options.shardCount && options.shardIndex)
    {
        shard = Shard{*options.shardIndex, *options.shardCount};
    }
    return Selection(std::move(exact), std::move(filter), shard);
}

SelectionPolicy PolicyFrom(const SelectionOptions& options)
{
    SelectionPolicy policy;
    policy.listShard = options.listShard;
    policy.noTestsError = options.noTestsError;
    policy.listJson = options.listJson;
    if (options.defaultPath)
    {
        policy.defaultPath = FromUTF8(*options.defaultPath);
    }
    return policy;
}

std::vector<SelectedCase> SelectCases(Host& host, const Selection& selection,
                                      const Teluv::UTF16String& path, std::size_t* matched)
{
    // Capturing by reference is enough, because Cases calls the function before it returns and
    // doesn't store it.
    return selection.Cases([&](Teluv::CaseSelector& selector) { host.Enumerate(path, selector); },
                           matched);
}

SelectionCommands::SelectionCommands(Host& host, Console& console,
                                     Teluv::UTF16OutputStream& output, const Selection& selection,
                                     SelectionPolicy policy)
    : mHost(host), mConsole(console), mOutput(output), mSelection(selection),
      mPolicy(std::move(policy))
{
}

// A typed path wins over the default, which stands in only for an empty one.
kestova::UTF16String SelectionCommands::PathOf(const kestova::UTF16String& path) const
{
    if (path.empty() && mPolicy.defaultPath)
    {
        return kestova::UTF16String(mPolicy.defaultPath->begin(), mPolicy.defaultPath->end());
    }
    return path;
}

void SelectionCommands::List(const kestova::UTF16String& line)
{
    kestova::UTF16String typed = line;
    bool json = mPolicy.listJson;
    static constexpr std::u16string_view kFormat = u"--format";
    // The option must end here or be followed by a space or an equals sign, so a path such as
    // "--formatted" isn't mistaken for it.
    if (std::u16string_view(typed).substr(0, kFormat.size()) == kFormat &&
        (typed.size() == kFormat.size() || typed[kFormat.size()] == u' ' ||
         typed[kFormat.size()] == u'='))
    {
        // In "--format json Math" the value runs from 9 to 13, and erasing 14 units leaves "Math".
        // A bare "--format" has no unit at 9; the clamp to 8 keeps substr in range and gives an
        // empty format, which is refused below.
        const std::size_t start = std::min(typed.size(), kFormat.size() + 1);
        const std::size_t end = std::min(typed.find(u' ', start), typed.size());
        const std::string format = kestova::utility::UTF16ToUTF8(typed.substr(start, end - start));
        if (format != "text" && format != "json")
        {
            throw UsageError("test.list --format takes text or json, not '" + Printable(format) +
                             "'");
        }
        // The typed format overrides the policy in both directions: "--format text" gives text
        // even where JSON is the default.
        json = format == "json";
        typed.erase(0, std::min(typed.size(), end + 1));
    }
    // Called after the option is cut off, so "--format json" alone still gets the default path.
    const kestova::UTF16String path = PathOf(typed);
    if (json)
    {
        ListJson(path);
        return;
    }
    Selection::Selector selector = mSelection.ForListing(mPolicy.listShard);
    mHost.List(path, selector, mOutput);
    if (selector.Matched() == 0)
    {
        // The text on standard output is complete before the warning, for a reader of both.
        mOutput.flush();
    }
    CheckMatched(mHost, mConsole, mSelection, mPolicy, selector.Matched(), "test.list", path);
}

void SelectionCommands::ListJson(const kestova::UTF16String& path)
{
    // The cases the selection keeps, each noted and then declined, so that the library
    // writes only its heading, to a stream that drops it.
    class Recorder final : public Teluv::CaseSelector
    {
    public:
        explicit Recorder(Teluv::CaseSelector& selection) : mSelection(selection) {}
        bool Selects(const Teluv::UTF16String& qualifiedName, std::size_t index) override
        {
            return SelectsCase(qualifiedName, index, Teluv::OfferedCase{});
        }
        bool SelectsCase(const Teluv::UTF16String& qualifiedName, std::size_t index,
                         const Teluv::OfferedCase& offered) override
        {
            // Asks the real selection with the offered case intact, so tags, shard and counts work
            // as they do in the text listing.
            if (mSelection.SelectsCase(qualifiedName, index, offered))
            {
                ListedCase listed{std::u16string(qualifiedName.begin(), qualifiedName.end()),
                                  offered.disabled, std::nullopt};
                if (offered.declaration != nullptr)
                {
                    listed.declaration = DeclarationOf(*offered.declaration);
                }
                cases.push_back(std::move(listed));
            }
            return false;
        }
        std::vector<ListedCase> cases;

    private:
        Teluv::CaseSelector& mSelection;
    };
    Selection::Selector selector = mSelection.ForListing(mPolicy.listShard);
    Recorder recorder(selector);
    Teluv::UTF16OutputStream dropped(nullptr);
    mHost.List(path, recorder, dropped);
    // Built and written even when no case was kept, so the output is still a JSON listing and the
    // warning follows it.
    const std::string document =
        JsonListing(kestova::utility::UTF16ToUTF8(path), recorder.cases);
    mOutput << kestova::utility::UTF8ToUTF16(document);
    mOutput.flush();
    CheckMatched(mHost, mConsole, mSelection, mPolicy, selector.Matched(), "test.list", path);
}

void SelectionCommands::Run(const kestova::UTF16String& typed)
{
    const kestova::UTF16String path = PathOf(typed);
    if (mSelection.ShuffleSeed())
    {
        // The library walks the tree in its order; a shuffled run hands it the list.
        std::size_t matched = 0;
        // A first walk only collects cases; the run below then goes by index. Both must use the
        // same path, since an index counts among the cases that path selects.
        const std::vector<SelectedCase> cases = SelectCases(mHost, mSelection, path, &matched);
        std::vector<std::size_t> order;
        order.reserve(cases.size());
        for (const SelectedCase& selected : cases)
        {
            order.push_back(selected.index);
        }
        // The filter and the shard have already been applied. A second Selector would count
        // positions in shuffled order and cut the shard again, losing cases; only the gate still
        // has a say.
        KeepAll all;
        GatedSelector gated(all, mGate);
        mHost.RunInOrder(path, order, gated, mOutput);
        if (matched == 0)
        {
            mOutput.flush();
        }
        CheckMatched(mHost, mConsole, mSelection, mPolicy, matched, "test.run", path);
        return;
    }
    Selection::Selector selector = mSelection.ForRun();
    GatedSelector gated(selector, mGate);
    mHost.Run(path, gated, mOutput);
    // Uses Matched, not Kept, so a shard that gets none of the matching cases doesn't count as an
    // empty selection.
    if (selector.Matched() == 0)
    {
        mOutput.flush();
    }
    CheckMatched(mHost, mConsole, mSelection, mPolicy, selector.Matched(), "test.run", path);
}

// Does nothing unless the filter and path matched no case. Otherwise it builds one line, such as
// "warning: 'test.run Maht' selects no test; the closest installed paths: Math, Math.Add".
void CheckMatched(Host& host, Console& console, const Selection& selection,
                  const SelectionPolicy& policy, std::size_t matched, const char* command,
                  const kestova::UTF16String& path)
{
    if (matched != 0)
    {
        return;
    }
    std::string message = std::string("warning: '") + command;
    if (!path.empty())
    {
        message += ' ' + Printable(kestova::utility::UTF16ToUTF8(path));
    }
    message += "' selects no test";
    if (!selection.Filter().Empty())
    {
        message += " with --filter '" + Printable(selection.Filter().Text()) + "'";
    }
    // Walks again with an empty path and no filter, as the walk that led here may have offered
    // nothing to suggest from.
    NameRecorder installed;
    host.Enumerate(kestova::UTF16String(), installed);
    if (installed.names.empty())
    {
        message += "; no test is installed";
    }
    else
    {
        message += "; the closest installed paths: ";
        // At most three suggestions, by the default limit. If no path was given, the distance to a
        // candidate is simply its length, so the shortest paths are named.
        const std::vector<std::u16string> closest = ClosestPaths(path, installed.names);
        for (std::size_t i = 0; i < closest.size(); ++i)
        {
            message += (i == 0 ? "" : ", ") + Printable(kestova::utility::UTF16ToUTF8(closest[i]));
        }
    }
    console.ReportError(message);
    // The warning is reported in either case; the policy only decides whether the usage error is
    // raised as well.
    if (policy.noTestsError)
    {
        console.Raise(kUsageError);
    }
}

} // namespace TeluvConsole
