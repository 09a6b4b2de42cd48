#pragma once

#include "cli/Console.h"
#include "run/Selection.h"

#include <optional>
#include <string>

namespace TeluvConsole
{

class Host;
struct SelectionOptions;


// How the console's "test.list" and "test.run" lines treat their selection.
struct SelectionPolicy
{
    bool listShard = false;    // --list-shard: a listing shows the shard's cases only
    bool noTestsError = false; // --no-tests=error: a path that selects nothing is an error
    bool listJson = false;     // --list-format json: test.list writes JSON
    // The path of a line that gives none (TESTBRIDGE_TEST_ONLY); unset keeps the empty path.
    std::optional<std::u16string> defaultPath;
};

// The selection the options ask for. Throws UsageError for a bad --filter.
Selection SelectionFrom(const SelectionOptions& options);
// The policy they ask for.
SelectionPolicy PolicyFrom(const SelectionOptions& options);

// The cases of `selection` among those a path selects, as Selection::Cases lists them,
// enumerated through the host: what a supervisor hands out.
std::vector<SelectedCase> SelectCases(Host& host, const Selection& selection,
                                      const Teluv::UTF16String& path,
                                      std::size_t* matched = nullptr);

// After a listing or run whose `selector` matched nothing (Matched() == 0): the warning on
// the error stream, naming the path and the installed paths nearest to it, and exit status
// 2 under --no-tests=error. Nothing when it matched a case. For every handler of
// "test.list" and "test.run", in this process or supervising workers.
void CheckMatched(Host& host, Console& console, const Selection& selection,
                  const SelectionPolicy& policy, std::size_t matched, const char* command,
                  const kestova::UTF16String& path);

// Carries out "test.list" and "test.run" in this process through the host, narrowed by a
// selection. A run is an ordinary run of the cases it keeps: heading, transcript, summary;
// with nothing to narrow, the text is the library's commands' own. A path (with the filter)
// that selects no case is warned about on the error stream with the installed paths
// nearest to it; an empty shard of a non-empty selection is not.
class SelectionCommands final : public TestCommandHandler
{
public:
    SelectionCommands(Host& host, Console& console, Teluv::UTF16OutputStream& output,
                      const Selection& selection, SelectionPolicy policy);

    // "test.list [--format text|json] [path]".
    void List(const kestova::UTF16String& path) override;
    void Run(const kestova::UTF16String& path) override;

    // A run also asks `gate` of each case the selection keeps, after it; one it declines
    // is left out (a stop after SIGINT or SIGTERM). Not owned.
    void SetRunGate(Teluv::CaseSelector& gate) noexcept { mGate = &gate; }

private:
    kestova::UTF16String PathOf(const kestova::UTF16String& path) const;
    void ListJson(const kestova::UTF16String& path);

    Host& mHost;
    Console& mConsole;
    Teluv::UTF16OutputStream& mOutput;
    const Selection& mSelection;
    SelectionPolicy mPolicy;
    Teluv::CaseSelector* mGate = nullptr;
};

} // namespace TeluvConsole
