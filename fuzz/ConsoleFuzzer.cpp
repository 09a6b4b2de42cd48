// Console lines, any bytes at all, through the console of teluv-console against a small
// installed tree. Besides surviving every line, the console must answer each one as a
// model of the tree and of the target-path rule, written here, says: the exact listing,
// the exact run transcript (elapsed ticks aside), what the run observer is told, the exit
// status, and an unchanged listing after every line, which shows the context was left
// clean.
//
// Input: the first byte is the line separator; the rest is the console lines it
// separates, run in order up to the first "quit".
#include "cli/Console.h"

#include <Teluv/UnitTesting.h>
#include <kestova/oUTF16StringStream.h>
#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using kestova::UTF16String;
using kestova::utility::UTF8ToUTF16;
using Outcome = Teluv::RunObserver::Outcome;

// Bounds the work of one input: text after the eighth line is ignored. A line with a path can cost
// four calls of ExecuteLine, itself and its case-swapped twin, each followed by a full listing.
constexpr std::size_t kMaxLines = 8;

// ---- The tree, and the model's copy of it ---------------------------------------------

void Pass() {}
void FailCheck()
{
    // These four arguments come back in the failure text that ExpectRun writes out by hand, "b !=
    // 0; file: Fuzz; line: 7; function: Div", so the two must change together.
    Teluv::ThrowTestFailure("b != 0", "Fuzz", 7, "Div");
}
void Halt()
{
    throw Teluv::TestError();
}

// The order of the AddTest calls, here and in the makers below, is the order kTree lists and the
// transcripts are compared in. A case added or moved here needs the same change in kTree.
Teluv::Test* MakeMath()
{
    auto* math = new Teluv::TestSuite("Math");
    math->AddTest(new Teluv::TestFunction("Add", Pass));
    math->AddTest(new Teluv::TestFunction("Div", FailCheck));
    auto* deep = new Teluv::TestSuite("Deep");
    deep->AddTest(new Teluv::TestFunction("Sub", Pass));
    math->AddTest(deep);
    return math;
}

// A case registered without a suite around it, so its qualified name has a single part below the
// root: "root.Loose".
Teluv::Test* MakeLoose()
{
    return new Teluv::TestFunction("Loose", Pass);
}

// "\xC4" is the one unit U+00C4: a capital that must not fold. "Zone" has the last
// capital that does.
Teluv::Test* MakeText()
{
    auto* text = new Teluv::TestSuite("Text");
    text->AddTest(new Teluv::TestFunction("Upper", Pass));
    text->AddTest(new Teluv::TestFunction("lower", FailCheck));
    text->AddTest(new Teluv::TestFunction("\xC4rger", Pass));
    text->AddTest(new Teluv::TestFunction("Zone", Pass));
    return text;
}

// "Never" sits behind the halting case in the same suite: a run that starts "Halt" must not start
// it, though a listing still shows it.
Teluv::Test* MakeStop()
{
    auto* stop = new Teluv::TestSuite("Stop");
    stop->AddTest(new Teluv::TestFunction("First", Pass));
    stop->AddTest(new Teluv::TestFunction("Halt", Halt));
    stop->AddTest(new Teluv::TestFunction("Never", Pass));
    return stop;
}

// Registered last, behind the suite that halts, so that a run of everything shows the stop
// reaching past its own suite to the registrations after it.
Teluv::Test* MakeTail()
{
    auto* tail = new Teluv::TestSuite("Tail");
    tail->AddTest(new Teluv::TestFunction("Last", Pass));
    return tail;
}

struct ModelCase
{
    std::u16string_view shownName; // below the root suite
    Outcome outcome;
};

// In installation order: the registrations sorted by path, alpha to omega.
constexpr ModelCase kTree[] = {
    {u"Math.Add", Outcome::Passed},        {u"Math.Div", Outcome::Failed},
    {u"Math.Deep.Sub", Outcome::Passed},   {u"Loose", Outcome::Passed},
    {u"Text.Upper", Outcome::Passed},      {u"Text.lower", Outcome::Failed},
    {u"Text.\u00C4rger", Outcome::Passed}, {u"Text.Zone", Outcome::Passed},
    {u"Stop.First", Outcome::Passed},      {u"Stop.Halt", Outcome::Error},
    {u"Stop.Never", Outcome::Passed},      {u"Tail.Last", Outcome::Passed},
};

UTF16String QualifiedName(const ModelCase& c)
{
    UTF16String name = u"root.";
    name.append(c.shownName.begin(), c.shownName.end());
    return name;
}

// The target-path rule, from its description.
bool Selects(const UTF16String& typed, const UTF16String& qualifiedName)
{
    UTF16String target = typed;
    // This comparison is exact, before any folding: "Root.Math" becomes "root.Root.Math" and
    // selects nothing. An empty path becomes "root." and selects every case, as plain "root" does.
    if (target.substr(0, 4) != u"root")
    {
        target.insert(0, u"root.");
    }
    // The rule is a prefix match that need not end at a dot: "Math.D" selects both Math.Div and
    // Math.Deep.Sub. Turning away longer targets here also keeps the index into qualifiedName in
    // range below.
    if (qualifiedName.empty() || target.size() > qualifiedName.size())
    {
        return false;
    }
    // Folds A to Z only, both ends included. U+00C4 stays as it is, so a path with U+00E4 in its
    // place does not match.
    const auto small = [](char16_t unit)
    { return unit >= 0x41 && unit <= 0x5A ? static_cast<char16_t>(unit + 0x20) : unit; };
    for (std::size_t index = 0; index < target.size(); ++index)
    {
        if (small(target[index]) != small(qualifiedName[index]))
        {
            return false;
        }
    }
    return true;
}

// Expected text: literal pieces with elapsed-tick counts between them.
class Transcript
{
public:
    Transcript& operator<<(std::u16string_view text)
    {
        mPieces.back().append(text.begin(), text.end());
        return *this;
    }
    // Opens a new piece; the border between two pieces stands for one number. Text must follow
    // before the next call, and must not begin with a digit, since Matches takes digits greedily
    // and would leave none for it.
    Transcript& Ticks()
    {
        mPieces.emplace_back();
        return *this;
    }

    // Each gap must hold one or more decimal digits.
    bool Matches(std::u16string_view actual) const
    {
        // `at` never passes the end of the text, as it moves only over digits found and pieces
        // matched; substr would throw if it did.
        std::size_t at = 0;
        for (std::size_t piece = 0; piece < mPieces.size(); ++piece)
        {
            if (piece > 0)
            {
                const std::size_t digits = at;
                while (at < actual.size() && actual[at] >= u'0' && actual[at] <= u'9')
                {
                    ++at;
                }
                if (at == digits)
                {
                    return false;
                }
            }
            // substr clips at the end of the text, so output that stops early compares unequal.
            if (actual.substr(at, mPieces[piece].size()) != mPieces[piece])
            {
                return false;
            }
            at += mPieces[piece].size();
        }
        // Output left over after the last piece is a mismatch too.
        return at == actual.size();
    }

    std::string Readable() const
    {
        std::u16string joined;
        for (std::size_t piece = 0; piece < mPieces.size(); ++piece)
        {
            joined += (piece > 0 ? u"<ticks>" : u"") + mPieces[piece];
        }
        return kestova::utility::UTF16ToUTF8(joined);
    }

private:
    // The 1 is a count: one empty string. It gives operator<< a piece to append to from the start,
    // and Matches a first piece with no number before it.
    std::vector<std::u16string> mPieces{1};
};

// The path appears as typed, without an added "root.", and an empty one leaves out the
// parentheses. The underline is measured after the colon is added: "Running tests:" gets 14
// dashes.
void Heading(Transcript& expected, std::u16string_view title, const UTF16String& path)
{
    std::u16string heading(title);
    if (!path.empty())
    {
        heading += u" (";
        heading.append(path.begin(), path.end());
        heading += u")";
    }
    heading += u":";
    expected << heading << u"\n" << std::u16string(heading.size(), u'-') << u"\n";
}

// A path that selects nothing still yields the heading and the closing blank line.
Transcript ExpectedListing(const UTF16String& path)
{
    Transcript expected;
    Heading(expected, u"Installed tests", path);
    for (const ModelCase& c : kTree)
    {
        if (Selects(path, QualifiedName(c)))
        {
            expected << c.shownName << u"\n";
        }
    }
    expected << u"\n";
    return expected;
}

std::u16string Number(std::size_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// What one test.run must produce. The transcript is matched against the output, the other fields
// against what the observer was told; `started` holds qualified names, since CaseStarted receives
// those.
struct ExpectedRun
{
    Transcript transcript;
    std::vector<UTF16String> started;
    std::size_t failed = 0;
    bool terminated = false;
};

ExpectedRun ExpectRun(const UTF16String& path)
{
    ExpectedRun run;
    Transcript& expected = run.transcript;
    Heading(expected, u"Running tests", path);
    std::vector<UTF16String> failedNames;
    for (const ModelCase& c : kTree)
    {
        const UTF16String name = QualifiedName(c);
        if (!Selects(path, name))
        {
            continue;
        }
        run.started.push_back(name);
        expected << u"Running: " << c.shownName << u"\n";
        expected << u"Elapsed Time: ";
        expected.Ticks() << u" clock ticks.\n";
        if (c.outcome == Outcome::Failed)
        {
            expected << u"b != 0; file: Fuzz; line: 7; function: Div\n";
        }
        else if (c.outcome == Outcome::Error)
        {
            expected << u"class TestError!\n";
        }
        expected << u"\n";
        // An error counts as a failure as well, so the halting case appears in the summary's count
        // and in its list of names.
        if (c.outcome != Outcome::Passed)
        {
            failedNames.push_back(name);
        }
        // The termination line follows the case's blank line. Only the loop ends here: the summary
        // below is still expected after a halted run.
        if (c.outcome == Outcome::Error)
        {
            expected << u"Test sequence terminated!\n";
            run.terminated = true;
            break;
        }
    }
    run.failed = failedNames.size();
    expected << u"\nTest Summary:\n    " << Number(run.started.size())
             << u" test(s) were run.\n    " << Number(run.failed) << u" test(s) failed.\n";
    if (!failedNames.empty())
    {
        expected << u"    Failed tests:\n";
        for (const UTF16String& name : failedNames)
        {
            // The summary gives names with "root." in front, unlike the "Running:" lines above,
            // which leave it out.
            expected << u"        " << name << u"\n";
        }
    }
    return run;
}

// ---- The host's side ------------------------------------------------------------------

// What the runs told the observer, and the console's exit status raised as
// teluv-console raises it.
class Observer : public Teluv::RunObserver
{
public:
    // The started names are dropped for each run, but mRuns and mFinished keep counting for the
    // life of the process, so CheckLine compares them with values taken before the line.
    void RunStarted(const UTF16String& path) override
    {
        ++mRuns;
        mPath = path;
        mStarted.clear();
    }
    void CaseStarted(const UTF16String& qualifiedName, std::u16string_view) override
    {
        mStarted.push_back(qualifiedName);
    }
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override
    {
        ++mFinished;
        mTestsRun = testsRun;
        mTestsFailed = testsFailed;
        mTerminated = terminated;
        if (testsFailed > 0 && mConsole != nullptr)
        {
            mConsole->Raise(TeluvConsole::kTestsFailed);
        }
    }

    // Not owned: it points to the console of the current input, which lives on the stack of
    // LLVMFuzzerTestOneInput, while this observer outlives it.
    TeluvConsole::Console* mConsole = nullptr;
    std::size_t mRuns = 0;
    std::size_t mFinished = 0;
    UTF16String mPath;
    std::vector<UTF16String> mStarted;
    std::size_t mTestsRun = 0;
    std::size_t mTestsFailed = 0;
    bool mTerminated = false;
};

struct Host
{
    Host()
    {
        errors = std::fopen("/dev/null", "w");
        if (errors == nullptr)
        {
            std::perror("/dev/null");
            std::abort();
        }
        Teluv::UnitTesting::Initialize();
        // The paths are in alphabetical order, and kTree relies on that: renaming one can move its
        // whole subtree in listings and runs.
        Teluv::TestRegistry::RegisterTest(u"alpha", MakeMath);
        Teluv::TestRegistry::RegisterTest(u"beta", MakeLoose);
        Teluv::TestRegistry::RegisterTest(u"delta", MakeText);
        Teluv::TestRegistry::RegisterTest(u"gamma", MakeStop);
        Teluv::TestRegistry::RegisterTest(u"omega", MakeTail);
        Teluv::TestRegistry::InstallRegisteredTests();
        Teluv::TestDriver::SetRunObserver(&observer);
        // As teluv-console has it: a failing stream throws out of the line.
        output.exceptions(std::ios_base::badbit);
    }

    // Stopped at exit as the program stops it, so the teardown runs under the
    // sanitizers too.
    ~Host()
    {
        // The driver holds a pointer to a member of this object, so it is taken back before the
        // teardown and before the member goes.
        Teluv::TestDriver::SetRunObserver(nullptr);
        Teluv::UnitTesting::Terminate();
        std::fclose(errors);
    }

    // A copy would close the same FILE twice and end the test framework a second time.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    std::FILE* errors = nullptr;
    kestova::oUTF16StringStream output;
    Observer observer;
};

// Built on the first call and kept until exit, so the tree is installed once and all inputs share
// the tree, the output stream and the observer.
Host& TheHost()
{
    static Host host;
    return host;
}

// Aborts, so that the fuzzer keeps the input as a crash. The line is cut to 300 bytes and other
// than printable ASCII is escaped, 0xC4 as \xc4; the byte count printed is that of the whole line.
[[noreturn]] void Fail(const std::string& what, std::string_view line)
{
    std::string shown;
    for (const char c : line.substr(0, 300))
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F)
        {
            shown += c;
        }
        else
        {
            static const char kDigits[] = "0123456789abcdef";
            shown += "\\x";
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 0xF];
        }
    }
    std::fprintf(stderr, "\n*** fuzz check failed after the line \"%s\" (%zu bytes): %s\n",
                 shown.c_str(), line.size(), what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Readable(std::u16string_view text)
{
    return kestova::utility::UTF16ToUTF8(text.substr(0, 2000));
}

// Runs one line and checks everything it did against the model.
void CheckLine(TeluvConsole::Console& console, std::string_view line)
{
    Host& host = TheHost();
    Observer& observer = host.observer;
    const std::string_view name = line.substr(0, line.find(' '));
    // Only the first space separates: "test.run  Math" with two spaces has the argument " Math",
    // which selects nothing. "test.list " with a trailing space has an empty argument, the same as
    // none.
    const UTF16String argument =
        name.size() < line.size() ? UTF8ToUTF16(line.substr(name.size() + 1)) : UTF16String();
    const TeluvConsole::ExitStatus statusBefore = console.Status();
    const std::size_t runsBefore = observer.mRuns;
    const std::size_t finishedBefore = observer.mFinished;

    host.output.Clear();
    const bool goOn = console.ExecuteLine(line);
    // Only a view of the stream's text, so every use of it must come before the stream is cleared
    // or written to again.
    const std::u16string_view text = host.output.View();
    if (goOn != (name != "quit"))
    {
        Fail("ExecuteLine answered " + std::string(goOn ? "true" : "false"), line);
    }
    if (host.output.bad() || host.output.fail())
    {
        Fail("the output stream was left failed", line);
    }

    // The status carries over from line to line of one console, so the expectation starts from the
    // value before this line.
    TeluvConsole::ExitStatus expectedStatus = statusBefore;
    const bool isRun = name == "test.run";
    if (name == "test.list")
    {
        const Transcript expected = ExpectedListing(argument);
        if (!expected.Matches(text))
        {
            Fail("listing\n" + Readable(text) + "\nexpected\n" + expected.Readable(), line);
        }
    }
    else if (isRun)
    {
        const ExpectedRun expected = ExpectRun(argument);
        if (!expected.transcript.Matches(text))
        {
            Fail("run\n" + Readable(text) + "\nexpected\n" + expected.transcript.Readable(), line);
        }
        if (observer.mRuns != runsBefore + 1 || observer.mFinished != finishedBefore + 1 ||
            observer.mPath != argument || observer.mStarted != expected.started ||
            observer.mTestsRun != expected.started.size() ||
            observer.mTestsFailed != expected.failed || observer.mTerminated != expected.terminated)
        {
            Fail("the observer was told " + std::to_string(observer.mTestsRun) + " run, " +
                     std::to_string(observer.mTestsFailed) + " failed, terminated " +
                     std::to_string(observer.mTerminated) + ", over " +
                     std::to_string(observer.mStarted.size()) + " started cases",
                 line);
        }
        if (expected.failed > 0)
        {
            // The larger value is kept, so failing tests do not lower a status that an earlier
            // usage error has raised.
            expectedStatus = std::max(expectedStatus, TeluvConsole::kTestsFailed);
        }
    }
    else if (name == "help")
    {
        static constexpr std::u16string_view kHead = u"Commands:\n";
        static constexpr std::u16string_view kTail = u"  quit - stops reading commands.\n";
        // The length test comes before the subtraction below it, which would wrap round for a text
        // shorter than kTail. It also keeps head and tail from overlapping. Between them only the
        // two test commands are looked for.
        if (text.substr(0, kHead.size()) != kHead || text.size() < kHead.size() + kTail.size() ||
            text.substr(text.size() - kTail.size()) != kTail ||
            text.find(u"\n  test.list") == std::u16string_view::npos ||
            text.find(u"\n  test.run") == std::u16string_view::npos)
        {
            Fail("help\n" + Readable(text), line);
        }
    }
    else if (!text.empty())
    {
        // An unknown command, an empty line or "quit" writes nothing.
        Fail("unexpected output\n" + Readable(text), line);
    }
    // An empty line is no error, but a line of one space is: its name is empty while the line is
    // not. The status is set without std::max, as the model ranks a usage error above whatever was
    // there.
    if (!line.empty() && name != "quit" && name != "help" && name != "test.list" && !isRun)
    {
        expectedStatus = TeluvConsole::kUsageError;
    }
    if (!isRun && observer.mRuns != runsBefore)
    {
        Fail("the observer saw a run", line);
    }
    if (console.Status() != expectedStatus)
    {
        Fail("exit status " + std::to_string(console.Status()) + ", expected " +
                 std::to_string(expectedStatus),
             line);
    }
}

// `line` with every A-Z and a-z from `from` on swapped to the other case.
std::string SwapCase(std::string_view line, std::size_t from)
{
    std::string swapped(line);
    for (std::size_t index = from; index < swapped.size(); ++index)
    {
        const char c = swapped[index];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        {
            // The two cases of an ASCII letter differ in this one bit: 'M' is 0x4D, 'm' is 0x6D.
            // Bytes of multi-byte UTF-8 characters fail the test above and stay whole.
            swapped[index] = static_cast<char>(c ^ 0x20);
        }
    }
    return swapped;
}

// The full listing, as the first line of the process saw it.
const std::u16string& Baseline()
{
    static const std::u16string text = []
    {
        Host& host = TheHost();
        // A console of its own, so that this listing leaves the exit status of the caller's
        // console alone.
        TeluvConsole::Console console(host.output, host.errors);
        host.output.Clear();
        console.ExecuteLine("test.list");
        const Transcript expected = ExpectedListing(UTF16String());
        if (!expected.Matches(host.output.View()))
        {
            Fail("first listing\n" + Readable(host.output.View()) + "\nexpected\n" +
                     expected.Readable(),
                 "test.list");
        }
        // Copied out, because the shared stream is cleared for the next line. A listing holds no
        // tick counts, so later ones can be compared with this text unit for unit.
        return std::u16string(host.output.View());
    }();
    return text;
}

// Whatever a line did, the next listing must find the tree and the context as before.
void CheckListingUnchanged(TeluvConsole::Console& console, std::string_view line)
{
    // Fetched before the stream is used below: the first call runs a listing into the same stream
    // and would overwrite the one to be checked.
    const std::u16string& baseline = Baseline();
    Host& host = TheHost();
    host.output.Clear();
    console.ExecuteLine("test.list");
    if (host.output.View() != baseline)
    {
        Fail("the listing after it changed to\n" + Readable(host.output.View()), line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Host& host = TheHost();
    // New for each input, so the exit status starts afresh while the host and its tree stay. For
    // ";test.run Math;quit" the separator is ';': the run starts three cases, one fails, "test.run
    // mATH" must do the same, and "quit" ends the loop.
    TeluvConsole::Console console(host.output, host.errors);
    host.observer.mConsole = &console;

    if (size == 0)
    {
        return 0;
    }
    const char separator = static_cast<char>(data[0]);
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t lines = 0; lines < kMaxLines; ++lines)
    {
        const std::size_t end = rest.find(separator);
        const std::string_view line = rest.substr(0, end);
        CheckLine(console, line);
        CheckListingUnchanged(console, line);
        // The same path in the other case must select the same cases: a fold that goes
        // wrong for one letter shows without the fuzzer having to find both spellings.
        const std::string_view name = line.substr(0, line.find(' '));
        if ((name == "test.list" || name == "test.run") && name.size() < line.size())
        {
            // CheckLine works out the expectation anew for the swapped line: "root.Math" turns
            // into "ROOT.mATH", for which the model expects no cases at all.
            const std::string swapped = SwapCase(line, name.size() + 1);
            CheckLine(console, swapped);
            CheckListingUnchanged(console, swapped);
        }
        // The last line has no separator after it. Without this exit `end + 1` would wrap to 0,
        // remove nothing and run the same line again.
        if (name == "quit" || end == std::string_view::npos)
        {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    host.observer.mConsole = nullptr;
    return 0;
}
