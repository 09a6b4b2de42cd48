#include "report/JUnitReport.h"

#include "cli/Console.h"

#include <kestova/utility/StringConversion.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

enum class Place
{
    Text,
    Attribute
};

// XML 1.0 has no way at all to carry these, not even as character references, so they
// are shown as the text \uXXXX: a reader still sees what the message held.
bool IsForbiddenInXml(char32_t c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

void AppendReadableEscape(std::string& out, char32_t c)
{
    static const char kDigits[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
    {
        out += kDigits[(c >> shift) & 0xF];
    }
}

// UTF-16 as escaped UTF-8. A lone surrogate becomes U+FFFD. In an attribute, tab and
// line ends are character references, which a parser keeps, where it would turn the
// literal characters into spaces; a carriage return is one in text too, where a parser
// would turn it into a line feed.
void AppendEscaped(std::string& out, std::u16string_view text, Place place)
{
    const bool attribute = place == Place::Attribute;
    for (std::size_t index = 0; index < text.size(); ++index)
    {
        char32_t c = text[index];
        if (c >= 0xD800 && c <= 0xDBFF && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
            text[index + 1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[index + 1] - 0xDC00);
            ++index;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
        {
            c = 0xFFFD;
        }
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\'':
            out += attribute ? "&apos;" : "'";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            if (IsForbiddenInXml(c))
            {
                AppendReadableEscape(out, c);
            }
            else
            {
                kestova::utility::AppendUTF8(out, c);
            }
        }
    }
}

std::u16string Widened(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// name="value"; the name and the leading space as given.
void AppendAttribute(std::string& out, const char* name, std::u16string_view value)
{
    out += name;
    out += "=\"";
    AppendEscaped(out, value, Place::Attribute);
    out += '"';
}

// For values that are ASCII by construction: counts, times, fixed words.
void AppendAttribute(std::string& out, const char* name, const std::string& value)
{
    AppendAttribute(out, name, Widened(value));
}

// Seconds with three decimals, written without the C library so no locale can change
// the decimal point.
std::string Seconds(std::chrono::steady_clock::duration duration)
{
    const long long milliseconds = std::chrono::round<std::chrono::milliseconds>(duration).count();
    const std::string fraction = std::to_string(1000 + milliseconds % 1000);
    return std::to_string(milliseconds / 1000) + "." + fraction.substr(1);
}

// In UTC, in the form the common JUnit schema allows: no zone designator.
std::string UtcTimestamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    char text[32] = "";
    if (::gmtime_r(&now, &parts) != nullptr)
    {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    }
    return text;
}

// The log starts with the elapsed-time line; whatever follows it is the outcome's text,
// which may itself span lines. Its final line feed is the log's, not the message's.
std::u16string MessageOf(std::u16string_view log)
{
    const std::size_t firstLineEnd = log.find(u'\n');
    if (firstLineEnd == std::u16string_view::npos)
    {
        return {};
    }
    std::u16string_view message = log.substr(firstLineEnd + 1);
    if (!message.empty() && message.back() == u'\n')
    {
        message.remove_suffix(1);
    }
    return std::u16string(message);
}

const char* ErrorType(Teluv::RunObserver::Outcome outcome)
{
    switch (outcome)
    {
    case Teluv::RunObserver::Outcome::Error:
        return "TestError";
    case Teluv::RunObserver::Outcome::Exception:
        return "Exception";
    default:
        return "Unknown";
    }
}

bool WriteAll(int descriptor, const char* bytes, std::size_t count)
{
    while (count > 0)
    {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Readers of `path` see the old report or the new one, never a part. The temporary file
// lies beside it, so the rename stays on one file system; it is named after this process,
// so a leftover one can only be from an earlier process that had the same id.
bool ReplaceFile(const std::string& path, const std::string& content, std::string& error)
{
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int descriptor = ::open(temporary.c_str(), flags, 0666);
    if (descriptor < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
    {
        descriptor = ::open(temporary.c_str(), flags, 0666);
    }
    if (descriptor < 0)
    {
        error = std::strerror(errno);
        return false;
    }
    bool done = WriteAll(descriptor, content.data(), content.size());
    int failure = errno;
    if (::close(descriptor) != 0 && done)
    {
        done = false;
        failure = errno;
    }
    if (done)
    {
        if (::rename(temporary.c_str(), path.c_str()) == 0)
        {
            return true;
        }
        failure = errno;
    }
    ::unlink(temporary.c_str());
    error = std::strerror(failure);
    return false;
}

} // namespace

JUnitReport::JUnitReport(std::string path, Console& console)
    : mPath(std::move(path)), mConsole(console)
{
}

void JUnitReport::EndOpenRun()
{
    if (!mRuns.empty() && mRuns.back().end == End::Open)
    {
        mRuns.back().end = End::Exception;
    }
}

void JUnitReport::RunStarted(const Teluv::UTF16String& path)
{
    EndOpenRun();
    RunRecord run;
    run.path.assign(path.begin(), path.end());
    run.timestamp = UtcTimestamp();
    run.start = Clock::now();
    run.last = run.start;
    mRuns.push_back(std::move(run));
}

void JUnitReport::CaseStarted(const Teluv::UTF16String& qualifiedName, std::u16string_view)
{
    if (mRuns.empty() || mRuns.back().end != End::Open)
    {
        return;
    }
    RunRecord& run = mRuns.back();
    run.runningCase.emplace(qualifiedName.begin(), qualifiedName.end());
    run.caseStart = Clock::now();
    run.last = run.caseStart;
}

void JUnitReport::CaseFinished(const Teluv::UTF16String& qualifiedName, Outcome outcome,
                               std::u16string_view log)
{
    if (mRuns.empty() || mRuns.back().end != End::Open)
    {
        return;
    }
    RunRecord& run = mRuns.back();
    const Clock::time_point now = Clock::now();
    CaseRecord record;
    record.qualifiedName.assign(qualifiedName.begin(), qualifiedName.end());
    record.outcome = outcome;
    record.message = MessageOf(log);
    record.time = run.runningCase ? now - run.caseStart : Clock::duration{};
    run.cases.push_back(std::move(record));
    run.runningCase.reset();
    run.last = now;
}

void JUnitReport::RunFinished(std::size_t, std::size_t, bool terminated)
{
    if (!mRuns.empty() && mRuns.back().end == End::Open)
    {
        RunRecord& run = mRuns.back();
        run.end = terminated ? End::Terminated : End::Finished;
        run.last = Clock::now();
    }
    Write();
}

bool JUnitReport::Finish()
{
    EndOpenRun();
    return Write();
}

bool JUnitReport::Write()
{
    std::string error;
    if (ReplaceFile(mPath, Document(), error))
    {
        return true;
    }
    // One line is enough: the next writes meet the same cause, as a rule.
    if (!mFailureReported)
    {
        mConsole.ReportError("cannot write the JUnit report '" + mPath + "': " + error);
        mFailureReported = true;
    }
    mConsole.Raise(kOutputFailed);
    return false;
}

std::string JUnitReport::Document() const
{
    std::size_t allTests = 0;
    std::size_t allFailures = 0;
    std::size_t allErrors = 0;
    std::size_t allSkipped = 0;
    Clock::duration allTime{};
    std::string suites;
    for (const RunRecord& run : mRuns)
    {
        std::size_t failures = 0;
        std::size_t errors = 0;
        std::size_t skipped = 0;
        std::string cases;
        for (const CaseRecord& record : run.cases)
        {
            // classname + "." + name is the qualified name, which a target path selects.
            const std::u16string_view qualifiedName = record.qualifiedName;
            const std::size_t dot = qualifiedName.rfind(u'.');
            const std::u16string_view className = dot == std::u16string_view::npos
                                                      ? std::u16string_view()
                                                      : qualifiedName.substr(0, dot);
            const std::u16string_view name =
                dot == std::u16string_view::npos ? qualifiedName : qualifiedName.substr(dot + 1);

            cases += "    <testcase";
            AppendAttribute(cases, " classname", className);
            AppendAttribute(cases, " name", name);
            AppendAttribute(cases, " time", Seconds(record.time));
            if (record.outcome == Outcome::Passed)
            {
                cases += "/>\n";
                continue;
            }
            if (record.outcome == Outcome::Skipped)
            {
                // The log's outcome line is "Skipped: <reason>"; the element carries the reason.
                constexpr std::u16string_view kSkipped = u"Skipped: ";
                std::u16string_view reason = record.message;
                if (reason.substr(0, kSkipped.size()) == kSkipped)
                {
                    reason.remove_prefix(kSkipped.size());
                }
                ++skipped;
                cases += ">\n      <skipped";
                AppendAttribute(cases, " message", reason);
                cases += "/>\n    </testcase>\n";
                continue;
            }
            const bool failure = record.outcome == Outcome::Failed;
            const char* element = failure ? "failure" : "error";
            (failure ? failures : errors) += 1;
            cases += ">\n      <";
            cases += element;
            AppendAttribute(cases, " type", failure ? "TestFailure" : ErrorType(record.outcome));
            AppendAttribute(cases, " message", record.message);
            cases += '>';
            AppendEscaped(cases, record.message, Place::Text);
            cases += "</";
            cases += element;
            cases += ">\n    </testcase>\n";
        }

        std::u16string note;
        const char* end = "finished";
        if (run.end == End::Terminated)
        {
            end = "terminated";
            note = u"Test sequence terminated after " +
                   (run.cases.empty() ? std::u16string() : run.cases.back().qualifiedName) +
                   u"; the cases after it were not run.";
        }
        else if (run.end != End::Finished)
        {
            end = "exception";
            if (run.runningCase)
            {
                note = u"The run ended with an exception while " + *run.runningCase +
                       u" ran; it and the cases after it are not reported.";
            }
            else if (!run.cases.empty())
            {
                note = u"The run ended with an exception after " + run.cases.back().qualifiedName +
                       u"; the cases after it were not run.";
            }
            else
            {
                note = u"The run ended with an exception before any case ran.";
            }
        }

        const Clock::duration time = run.last - run.start;
        suites += "  <testsuite";
        AppendAttribute(suites, " name", run.path.empty() ? u"all" : std::u16string_view(run.path));
        AppendAttribute(suites, " tests", std::to_string(run.cases.size()));
        AppendAttribute(suites, " failures", std::to_string(failures));
        AppendAttribute(suites, " errors", std::to_string(errors));
        AppendAttribute(suites, " skipped", std::to_string(skipped));
        AppendAttribute(suites, " time", Seconds(time));
        AppendAttribute(suites, " timestamp", run.timestamp);
        suites += ">\n    <properties>\n      <property name=\"path\"";
        AppendAttribute(suites, " value", run.path);
        suites += "/>\n      <property name=\"end\"";
        AppendAttribute(suites, " value", end);
        suites += "/>\n    </properties>\n";
        suites += cases;
        if (!note.empty())
        {
            suites += "    <system-out>";
            AppendEscaped(suites, note, Place::Text);
            suites += "</system-out>\n";
        }
        suites += "  </testsuite>\n";

        allTests += run.cases.size();
        allFailures += failures;
        allErrors += errors;
        allSkipped += skipped;
        allTime += time;
    }

    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
    AppendAttribute(document, " name", "teluv-console");
    AppendAttribute(document, " tests", std::to_string(allTests));
    AppendAttribute(document, " failures", std::to_string(allFailures));
    AppendAttribute(document, " errors", std::to_string(allErrors));
    AppendAttribute(document, " skipped", std::to_string(allSkipped));
    AppendAttribute(document, " time", Seconds(allTime));
    if (suites.empty())
    {
        return document + "/>\n";
    }
    return document + ">\n" + suites + "</testsuites>\n";
}

} // namespace TeluvConsole
