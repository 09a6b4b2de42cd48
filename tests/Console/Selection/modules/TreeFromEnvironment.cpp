// A module whose tree the test chooses at load time: TELUV_SELECTION_TREE lists the cases'
// paths below the root, comma-separated, in tree order ("Math.Add,Math.Div,Loose"). A case
// whose name starts with "Fail" fails its check; one whose name starts with "Broken" fails
// while the file TELUV_SELECTION_BROKEN names exists, so that a test can mend it between runs. "Probe" checks what a test runner's
// environment promises the cases: the premature-exit marker exists while they run, and
// TMPDIR is the runner's TEST_TMPDIR. One whose name starts with "Error" throws a test error,
// which ends the run. A case whose name starts with "Third" fails on every
// third run, counted in the file TELUV_SELECTION_COUNTER names, so that a test sees which
// pass of a repeated run fails. With TELUV_SELECTION_LOG set, every case appends its path
// to that file as it runs: the order of execution, whatever process ran it.
#include "ModuleCase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unistd.h>

namespace
{

using TeluvTestModules::Case;

void Pass() {}

void Error()
{
    throw Teluv::TestError();
}

void Third()
{
    const char* counter = std::getenv("TELUV_SELECTION_COUNTER");
    if (counter == nullptr)
    {
        return;
    }
    long runs = 0;
    if (std::FILE* in = std::fopen(counter, "r"))
    {
        if (std::fscanf(in, "%ld", &runs) != 1)
        {
            runs = 0;
        }
        std::fclose(in);
    }
    ++runs;
    if (std::FILE* out = std::fopen(counter, "w"))
    {
        std::fprintf(out, "%ld\n", runs);
        std::fclose(out);
    }
    if (runs % 3 == 0)
    {
        Teluv::ThrowTestFailure("not a third run", "TreeFromEnvironment", 5, "Third");
    }
}

// Appends the case's path to the log; the case knows its name from the registration.
class Logged final : public TeluvTestModules::Case
{
public:
    Logged(const char* name, const char* path, void (*body)())
        : Case(name, body), mPath(path)
    {
    }
    void Run(Teluv::TestContext& context) override
    {
        if (const char* log = std::getenv("TELUV_SELECTION_LOG"))
        {
            if (std::FILE* out = std::fopen(log, "a"))
            {
                std::fprintf(out, "%s\n", mPath);
                std::fclose(out);
            }
        }
        Case::Run(context);
    }

private:
    const char* mPath;
};

void Fail()
{
    Teluv::ThrowTestFailure("expected", "TreeFromEnvironment", 1, "Fail");
}

void Broken()
{
    const char* marker = std::getenv("TELUV_SELECTION_BROKEN");
    if (marker != nullptr && ::access(marker, F_OK) == 0)
    {
        Teluv::ThrowTestFailure("mended", "TreeFromEnvironment", 4, "Broken");
    }
}

void Probe()
{
    const char* marker = std::getenv("TEST_PREMATURE_EXIT_FILE");
    if (marker == nullptr || ::access(marker, F_OK) != 0)
    {
        Teluv::ThrowTestFailure("premature-exit marker exists", "TreeFromEnvironment", 2, "Probe");
    }
    const char* scratch = std::getenv("TEST_TMPDIR");
    const char* tmpdir = std::getenv("TMPDIR");
    if (scratch == nullptr || tmpdir == nullptr || std::strcmp(scratch, tmpdir) != 0)
    {
        Teluv::ThrowTestFailure("TMPDIR == TEST_TMPDIR", "TreeFromEnvironment", 3, "Probe");
    }
}

// The names outlive the tree: the cases keep pointers to them.
std::deque<std::string>& Names()
{
    static std::deque<std::string> names;
    return names;
}

const char* Keep(std::string name)
{
    return Names().emplace_back(std::move(name)).c_str();
}

// Adds the case at `path` ("A.B.c") below the top suite, making the suites on the way;
// `suites` maps each suite's path to it.
void Add(std::map<std::string, Teluv::TestSuite*>& suites, const std::string& path)
{
    Teluv::TestSuite* parent = suites.at("");
    for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1))
    {
        Teluv::TestSuite*& suite = suites[path.substr(0, dot)];
        if (suite == nullptr)
        {
            const std::size_t start = path.rfind('.', dot - 1);
            suite = new Teluv::TestSuite(
                path.substr(start == std::string::npos ? 0 : start + 1,
                            dot - (start == std::string::npos ? 0 : start + 1)));
            parent->AddTest(suite);
        }
        parent = suite;
    }
    const std::string name = path.substr(path.rfind('.') == std::string::npos ? 0 : path.rfind('.') + 1);
    void (*body)() = name == "Probe"                    ? Probe
                     : name.rfind("Fail", 0) == 0      ? Fail
                     : name.rfind("Broken", 0) == 0    ? Broken
                     : name.rfind("Third", 0) == 0     ? Third
                     : name.rfind("Error", 0) == 0     ? Error
                                                       : Pass;
    parent->AddTest(new Logged(Keep(name), Keep("Tree." + path), body));
}

Teluv::Test* MakeTree()
{
    auto* top = new Teluv::TestSuite("Tree");
    std::map<std::string, Teluv::TestSuite*> suites{{"", top}};
    const char* tree = std::getenv("TELUV_SELECTION_TREE");
    std::string paths = tree == nullptr ? "" : tree;
    for (std::size_t start = 0; start < paths.size();)
    {
        const std::size_t comma = std::min(paths.find(',', start), paths.size());
        Add(suites, paths.substr(start, comma - start));
        start = comma + 1;
    }
    return top;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"tree", MakeTree);
    return true;
}();

} // namespace
