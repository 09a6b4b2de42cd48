/*
 * Turns the events of test runs into one JUnit XML document and, on a seekable target, updates the
 * file after each case so that it stays a complete document. Open writes an empty one; RunStarted,
 * CaseFinished and EndRun then overwrite the closing tags with a suite, a case or a final note and
 * close the document again. The counts in the heads grow, so each head is padded to a fixed slot
 * and rewritten in place. For a stream the parts are gathered in memory and Finish writes them
 * once. CaseStarted prepares the texts WriteAfterSignal needs.
 */
#include "report/JUnitReport.h"

#include "cli/Console.h"
#include "report/XmlWriter.h"

#include <kestova/DescriptorOutputStream.h>
#include <kestova/utility/StringConversion.h>
#include <kestova/utility/Unicode.h>

#include <charconv>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

using Outcome = CaseResult::Outcome;

// Seconds with three decimals, written without the C library so no locale can change
// the decimal point.
std::string Seconds(std::chrono::steady_clock::duration duration)
{
    // Adding 1000 keeps the leading zeros: 2045 ms leaves 45, which becomes "1045", and without
    // its first digit the result is "2.045". This holds for durations of zero or more.
    const long long milliseconds = std::chrono::round<std::chrono::milliseconds>(duration).count();
    const std::string fraction = std::to_string(1000 + milliseconds % 1000);
    return std::to_string(milliseconds / 1000) + "." + fraction.substr(1);
}

// ` tests="N" failures="N" errors="N" skipped="N" time="S"`.
void AppendCounts(std::string& out, std::size_t tests, std::size_t failures, std::size_t errors,
                  std::size_t skipped, std::chrono::steady_clock::duration time)
{
    const auto number = [&out](const char* name, std::size_t value)
    {
        // A 64-bit count has at most 20 digits, so to_chars can't run out of room and its error
        // code isn't looked at.
        char digits[24];
        out += name;
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        out += '"';
    };
    number(" tests=\"", tests);
    number(" failures=\"", failures);
    number(" errors=\"", errors);
    number(" skipped=\"", skipped);
    out += " time=\"";
    out += Seconds(time);
    out += '"';
}

// In UTC, in the form the common JUnit schema allows: no zone designator.
std::string UtcTimestamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    char text[32] = "";
    // If the conversion fails the text stays empty, and the suite gets an empty timestamp
    // attribute.
    if (::gmtime_r(&now, &parts) != nullptr)
    {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    }
    return text;
}

// The type of a failure, or of an error, as CI servers show it.
const char* TypeOf(Outcome outcome)
{
    switch (outcome)
    {
    case Outcome::Crashed:
        return "Crash";
    case Outcome::Exited:
        return "Exit";
    case Outcome::TimedOut:
        return "Timeout";
    case Outcome::Interrupted:
        return "Interrupted";
    case Outcome::Error:
        return "TestError";
    case Outcome::Exception:
        return "Exception";
    case Outcome::Unknown:
        return "Unknown";
    // Any outcome without a word of its own is shown as a plain test failure.
    default:
        return "TestFailure";
    }
}

// The value of a suite's "end" property. The switch has no default, so a compiler can warn when a
// new End lacks a word. RunStarted sizes the head's slot with the longest of these words, so a
// longer one must be used there too.
const char* EndWord(JUnitReport::End end)
{
    switch (end)
    {
    case JUnitReport::End::Open:
        return "running";
    case JUnitReport::End::Finished:
        return "finished";
    case JUnitReport::End::Terminated:
        return "terminated";
    case JUnitReport::End::Exception:
        return "exception";
    case JUnitReport::End::Exited:
        return "exited";
    case JUnitReport::End::Crashed:
        return "crashed";
    case JUnitReport::End::Interrupted:
        return "interrupted";
    }
    return "";
}

// Room for four counts of 20 digits and times of 24 characters, whatever the padded head holds
// now.
constexpr std::size_t kNumberRoom = 4 * 19 + 19;

// classname + "." + name is the qualified name, which a target path selects.
void NameAttributes(XmlWriter& xml, std::u16string_view qualifiedName)
{
    // "root.Math.Add" gives the classname "root.Math" and the name "Add". A name without a dot
    // gives an empty classname and goes whole into the name.
    const std::size_t dot = qualifiedName.rfind(u'.');
    const std::u16string_view className =
        dot == std::u16string_view::npos ? std::u16string_view() : qualifiedName.substr(0, dot);
    const std::u16string_view name =
        dot == std::u16string_view::npos ? qualifiedName : qualifiedName.substr(dot + 1);
    xml.Attribute("classname", className).Attribute("name", name);
}

// The attribute is what a CI server shows in a list; the element's text keeps the whole
// message. A long message is cut in the attribute only, so that a huge one is not written
// and escaped twice.
constexpr std::size_t kMessageAttributeLimit = 4096;

// The first kMessageAttributeLimit code units, never ending between the two halves of a
// surrogate pair, and "..." after them.
std::u16string CutMessage(std::u16string_view message)
{
    // The message must be longer than the limit, as OutcomeElement checks first. If unit 4095 is
    // the first half of a pair, the cut moves back to 4095 units, so the pair is dropped whole.
    std::size_t cut = kMessageAttributeLimit;
    if (kestova::unicode::IsHighSurrogate(message[cut - 1]))
    {
        --cut;
    }
    return std::u16string(message.substr(0, cut)) + u"...";
}

// Writes a failure, error, flakyFailure or rerunFailure element, which share one form: the type,
// the message as an attribute, then the whole message as text.
void OutcomeElement(XmlWriter& xml, const char* element, const char* type, std::u16string_view message)
{
    xml.Raw("      <").Raw(element).AsciiAttribute("type", type);
    if (message.size() <= kMessageAttributeLimit)
    {
        xml.Attribute("message", message);
    }
    else
    {
        xml.Attribute("message", CutMessage(message));
    }
    xml.Raw(">").Text(message).Raw("</").Raw(element).Raw(">\n");
}

// A case's tags, one property each, as GoogleTest writes a case's recorded properties.
void TagProperties(XmlWriter& xml, const CaseDeclaration* declaration)
{
    if (declaration == nullptr || declaration->tags.empty())
    {
        return;
    }
    xml.Raw("      <properties>\n");
    for (const std::string& tag : declaration->tags)
    {
        xml.Raw("        <property name=\"tag\"")
            .Attribute("value", kestova::utility::UTF8ToUTF16(tag))
            .Raw("/>\n");
    }
    xml.Raw("      </properties>\n");
}

// Writes one testcase element. The children come in a fixed order: tags, the skip or the final
// failure, the earlier attempts, then the captured output.
void RenderCase(XmlWriter& xml, const CaseResult& result, const CaseDeclaration* declaration)
{
    xml.Raw("    <testcase");
    NameAttributes(xml, result.qualifiedName);
    xml.AsciiAttribute("time", Seconds(result.elapsed));
    const bool passed = result.outcome == Outcome::Passed;
    const bool tagged = declaration != nullptr && !declaration->tags.empty();
    // A passed case with nothing more to tell becomes a single empty element. Anything added below
    // for passed cases needs its own condition here, or it is lost.
    if (passed && !tagged && result.earlierAttempts.empty() && result.out.Empty() &&
        result.err.Empty())
    {
        xml.Raw("/>\n");
        return;
    }
    xml.Raw(">\n");
    TagProperties(xml, declaration);
    if (IsSkip(result.outcome))
    {
        xml.Raw("      <skipped").Attribute("message", result.reason).Raw("/>\n");
    }
    else if (!passed)
    {
        // EndsTheRun also picks the counter in CaseFinished. The two must stay in step, or the
        // suite's errors and failures disagree with its elements.
        OutcomeElement(xml, EndsTheRun(result.outcome) ? "error" : "failure",
                       TypeOf(result.outcome), FailureMessage(result));
    }
    // The names CI servers read: earlier failures of a case that passed in the end are
    // flaky, those of one that never passed are reruns.
    for (const EarlierAttempt& attempt : result.earlierAttempts)
    {
        OutcomeElement(xml, passed ? "flakyFailure" : "rerunFailure", TypeOf(attempt.outcome),
                       attempt.message);
    }
    if (!result.out.Empty())
    {
        xml.Raw("      <system-out>").TextUTF8(result.out.Bytes()).Raw("</system-out>\n");
    }
    if (!result.err.Empty())
    {
        xml.Raw("      <system-err>").TextUTF8(result.err.Bytes()).Raw("</system-err>\n");
    }
    xml.Raw("    </testcase>\n");
}

// Fills a head up to its slot with spaces at padAt, which lies inside a start tag, where XML
// allows extra white space. A head of 90 bytes in a slot of 100 gets 10 spaces. One that is as
// long as the slot or longer comes back unchanged; with a slot of 0 this gives the bare head,
// whose size the slot is worked out from.
std::string Padded(std::string head, std::size_t slot, std::size_t padAt)
{
    if (head.size() < slot)
    {
        head.insert(padAt, slot - head.size(), ' ');
    }
    return head;
}

} // namespace

// Null when no declarations were set; the case is then written without tags.
const CaseDeclaration* JUnitReport::DeclarationOf(const std::u16string& qualifiedName) const
{
    return mDeclarations != nullptr ? mDeclarations->Find(qualifiedName) : nullptr;
}

JUnitReport::JUnitReport(std::string path, Console& console)
    : mPath(std::move(path)), mConsole(console)
{
}

// The XML declaration and the testsuites start tag, with the totals of all runs so far.
// extraFailures counts cases that haven't finished as failed: CaseStarted passes 1 to prepare for
// a crash of the case about to run.
std::string JUnitReport::RootHead(std::size_t extraFailures) const
{
    Clock::duration time = mClosedTime;
    // A run that has ended is in mClosedTime already, so just an open one adds its time here.
    if (mHasRun && mRun.end == End::Open)
    {
        time += mRun.last - mRun.start;
    }
    std::string head;
    head.reserve(mRootSlot);
    head += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"teluv-console\"";
    AppendCounts(head, mTests + extraFailures, mFailures + extraFailures, mErrors, mSkipped, time);
    // The padding goes before the ">" and so stays within the tag.
    const std::size_t padAt = head.size();
    head += ">\n";
    return Padded(std::move(head), mRootSlot, padAt);
}

// Rendered after every case: the parts that stay are rendered once per run.
std::string JUnitReport::SuiteHead(const Run& run, End end, std::size_t extraFailures) const
{
    std::string head;
    head.reserve(run.headSlot);
    head += run.headStart;
    AppendCounts(head, run.tests + extraFailures, run.failures + extraFailures, run.errors,
                 run.skipped, run.last - run.start);
    head += " timestamp=\"";
    head += run.timestamp;
    head += '"';
    // headProperties begins with the ">" of the testsuite tag, so the padding falls between the
    // timestamp and that bracket.
    const std::size_t padAt = head.size();
    head += run.headProperties;
    head += EndWord(end);
    head += "\"/>\n    </properties>\n";
    return Padded(std::move(head), run.headSlot, padAt);
}

// A sentence on how the run ended, escaped for use as element text; empty for a run that finished
// normally. For a crash it is just the second half of the sentence, since the signal isn't known
// until it comes.
std::string JUnitReport::Note(const Run& run, End end, const std::u16string& caseName) const
{
    std::u16string note;
    // Widened byte by byte, so the text must be plain ASCII.
    const std::u16string how(run.how.begin(), run.how.end());
    switch (end)
    {
    case End::Finished:
        return {};
    case End::Open:
        note = u"The run was still going when this report was written; the cases that had "
               u"finished are here.";
        break;
    case End::Terminated:
        note = u"Test sequence terminated after " + run.lastCase +
               u"; the cases after it were not run.";
        break;
    case End::Exception:
        // runningCase is set between CaseStarted and CaseFinished, so it tells an exception inside
        // a case from one between two cases.
        if (!run.runningCase.empty())
        {
            note = u"The run ended with an exception while " + run.runningCase +
                   u" ran; it and the cases after it are not reported.";
        }
        else if (!run.lastCase.empty())
        {
            note = u"The run ended with an exception after " + run.lastCase +
                   u"; the cases after it were not run.";
        }
        else
        {
            note = u"The run ended with an exception before any case ran.";
        }
        break;
    case End::Exited:
        note = u"The process exited with " + how + u" during " + caseName +
               u"; the cases after it were not run.";
        break;
    case End::Crashed:
        // Completed by the signal handler.
        note = u" during " + caseName + u"; the cases after it were not run.";
        break;
    case End::Interrupted:
        note = u"The run was stopped by " + how +
               (caseName.empty() ? u" before any case ran." : u" after " + caseName +
                                                                 u"; the cases after it were "
                                                                 u"not run.");
        break;
    }
    std::string text;
    {
        // The writer escapes the case names, which may hold characters such as "<" or "&". The
        // block ends the writer and the sink before the text is returned.
        StringSink sink(text);
        XmlWriter xml(sink);
        xml.Text(note);
    }
    return text;
}

// What follows the last case: the note, if there is one, then the closing tags of the suite and of
// the document. It ends with exactly the "</testsuites>\n" that EndRun cuts off again.
std::string JUnitReport::Tail(const Run& run) const
{
    std::string note = Note(run, run.end, run.lastCase);
    std::string tail;
    if (!note.empty())
    {
        tail = "    <system-out>" + note + "</system-out>\n";
    }
    return tail + "  </testsuite>\n</testsuites>\n";
}

// Must succeed before anything is written. After a failure the other calls still keep their
// counts, but they write nothing and Finish returns false.
bool JUnitReport::Open()
{
    // Room for the widest head this report will ever need; a narrower one is padded.
    mRootSlot = 0;
    // With all counts at zero the bare head takes 132 bytes, so the slot is 132 + 95 = 227 bytes.
    // The slot must not change afterwards, as the suites lie behind it.
    mRootSlot = RootHead(0).size() + kNumberRoom;
    const std::string initial = RootHead(0) + "</testsuites>\n";
    std::string error;
    if (!mTarget.Open(mPath, initial, error))
    {
        mConsole.ReportError("cannot write the JUnit report '" + mPath + "': " + error);
        mFailureReported = true;
        mConsole.Raise(kOutputFailed);
        return false;
    }
    mOpened = true;
    // The first suite starts right behind the root head, where the closing tag of the empty
    // document now stands, and so overwrites it.
    mClosedEnd = mRootSlot;
    if (mTarget.GetKind() == ReportTarget::Kind::Seekable)
    {
        // If the mapping doesn't succeed, WriteHead falls back to a write at the offset.
        mRootWindow.Map(mTarget.Descriptor(), 0, mRootSlot);
    }
    return true;
}

// Starts a suite behind those already closed. A run still open here never got its RunFinished, so
// it is closed as ended by an exception.
void JUnitReport::RunStarted(const std::u16string& path)
{
    if (mHasRun && mRun.end == End::Open)
    {
        EndRun(End::Exception, {});
    }
    mHasRun = true;
    mRun = Run();
    mRun.path = path;
    mRun.timestamp = UtcTimestamp();
    mRun.start = Clock::now();
    mRun.last = mRun.start;
    {
        StringSink sink(mRun.headStart);
        XmlWriter xml(sink);
        // A run of everything has an empty path and is named "all"; the path property below keeps
        // it empty.
        xml.Raw("  <testsuite").Attribute("name", path.empty() ? u"all" : std::u16string_view(path));
    }
    {
        StringSink sink(mRun.headProperties);
        XmlWriter xml(sink);
        xml.Raw(">\n    <properties>\n      <property name=\"path\"").Attribute("value", path);
        // The seed is read through the pointer as the run starts, so it has to be settled by then.
        if (mSeed != nullptr && *mSeed)
        {
            xml.Raw("/>\n      <property name=\"seed\" value=\"")
                .Raw(std::to_string(**mSeed))
                .Raw("\"");
        }
        // Left open within the attribute's value: SuiteHead appends the end word and the closing
        // tags, since the word changes during the run.
        xml.Raw("/>\n      <property name=\"end\" value=\"");
    }
    // The note of an open run names no case, so this one text fits behind every case of the run.
    mRun.openTail = Tail(mRun);
    // A slot of 0 switches the padding off, so that the next line measures the bare head.
    mRun.headSlot = 0;
    // "interrupted" is the longest word of the end property.
    mRun.headSlot = SuiteHead(mRun, End::Interrupted, 0).size() + kNumberRoom;
    mRun.headOffset = mClosedEnd;
    mRun.casesEnd = mClosedEnd + mRun.headSlot;
    if (mOpened && mTarget.GetKind() == ReportTarget::Kind::Seekable)
    {
        // This overwrites the document's closing tag, and openTail supplies a new one, so the file
        // is complete before the first case runs.
        if (WriteAt(mRun.headOffset, SuiteHead(mRun, End::Open, 0) + mRun.openTail))
        {
            mSuiteWindow.Map(mTarget.Descriptor(), mRun.headOffset, mRun.headSlot);
        }
    }
}

// Renders in advance all that a crash of this case would need, because a signal handler must not
// allocate memory. Only the signal's text is left to be filled in.
void JUnitReport::CaseStarted(const std::u16string& qualifiedName)
{
    if (!mHasRun || mRun.end != End::Open)
    {
        return;
    }
    // Cleared before the image is touched and set again as the last step, so a signal in between
    // finds no half-built image and leaves the file as it is.
    mCrashReady = 0;
    mRun.runningCase = qualifiedName;
    mRun.last = Clock::now();

    CrashImage image;
    // Both heads count the starting case as one more test and one more failure. The time of the
    // case itself isn't known, so it is written as 0.000.
    image.rootHead = RootHead(1);
    image.suiteHead = SuiteHead(mRun, End::Crashed, 1);
    {
        StringSink sink(image.caseOpen);
        XmlWriter xml(sink);
        xml.Raw("    <testcase");
        NameAttributes(xml, qualifiedName);
        xml.AsciiAttribute("time", "0.000").Raw(">\n");
        TagProperties(xml, DeclarationOf(qualifiedName));
        // The element stops in the middle of the message attribute. For the signal text "SIGSEGV"
        // the pieces join to: message="Crashed: SIGSEGV">Crashed: SIGSEGV</failure>.
        xml.Raw("      <failure type=\"Crash\" message=\"Crashed: ");
    }
    image.caseMiddle = "\">Crashed: ";
    image.caseClose = "</failure>\n    </testcase>\n";
    image.noteOpen = "    <system-out>The process ended with ";
    image.tailClose = Note(mRun, End::Crashed, qualifiedName) +
                      "</system-out>\n  </testsuite>\n</testsuites>\n";
    mCrash = std::move(image);
    mCrashReady = 1;
}

// Counts the case, then adds it to the file or, for a stream, to the text kept for Finish.
void JUnitReport::CaseFinished(const CaseResult& result)
{
    if (!mHasRun || mRun.end != End::Open)
    {
        return;
    }
    // The prepared heads count this case as an extra one. Once it is in the real counts they are
    // out of date, so the image is withdrawn first.
    mCrashReady = 0;
    ++mRun.tests;
    ++mTests;
    if (EndsTheRun(result.outcome))
    {
        ++mRun.errors;
        ++mErrors;
    }
    else if (IsFailure(result.outcome))
    {
        ++mRun.failures;
        ++mFailures;
    }
    else if (IsSkip(result.outcome))
    {
        ++mRun.skipped;
        ++mSkipped;
    }
    // A stop's note names the last case that ran, not the last it kept from running.
    if (result.outcome != CaseOutcome::NotRun)
    {
        mRun.lastCase = result.qualifiedName;
    }
    mRun.runningCase.clear();
    mRun.last = Clock::now();
    if (!mOpened)
    {
        return;
    }
    // A stream can't be corrected later, and its heads need the final counts, so the case is kept
    // in memory until Finish.
    if (mTarget.GetKind() == ReportTarget::Kind::Stream)
    {
        StringSink sink(mRun.cases);
        XmlWriter xml(sink);
        RenderCase(xml, result, DeclarationOf(result.qualifiedName));
        return;
    }
    // Streamed straight to the file, whatever the size of its messages, with the closing
    // tags after it: for a small case one write, then one for each head.
    PositionedSink sink(mTarget.Descriptor(), mRun.casesEnd, mScratch);
    {
        XmlWriter xml(sink);
        RenderCase(xml, result, DeclarationOf(result.qualifiedName));
    }
    // Taken before the closing tags are written, so that the next case starts on top of them.
    // Taken after them, each case would land behind the end of the document.
    mRun.casesEnd = sink.Offset();
    sink.Write(mRun.openTail.data(), mRun.openTail.size());
    sink.Drain();
    if (sink.Error() != 0)
    {
        Failed(sink.Error());
        return;
    }
    // The heads come last: if the process ends before them, the counts lag behind the cases but
    // the document is still complete. When the first write fails the second isn't tried.
    WriteHead(mSuiteWindow, mRun.headOffset, SuiteHead(mRun, End::Open, 0)) &&
        WriteHead(mRootWindow, 0, RootHead(0));
}

void JUnitReport::RunFinished(std::size_t, std::size_t, bool terminated)
{
    if (mHasRun && mRun.end == End::Open)
    {
        EndRun(terminated ? End::Terminated : End::Finished, {});
    }
}

// Closes the open run with its final word and note. The first end wins: once a run is closed,
// later calls change nothing, so Finish can't turn an "exited" into an "exception".
void JUnitReport::EndRun(End end, const std::string& how)
{
    if (!mHasRun || mRun.end != End::Open)
    {
        return;
    }
    mCrashReady = 0;
    // Set before the heads are rendered: RootHead adds the time of an open run itself, and would
    // count this one twice beside mClosedTime.
    mRun.end = end;
    mRun.how = how;
    mRun.last = Clock::now();
    mClosedTime += mRun.last - mRun.start;
    const std::string head = SuiteHead(mRun, end, 0);
    const std::string tail = Tail(mRun);
    // The closed suite ends before the document's closing tag.
    const std::string closing = "</testsuites>\n";
    // A run that finished normally has a tail of 29 bytes; without the 14 of the closing tag, 15
    // remain for the suite.
    const std::string suiteTail = tail.substr(0, tail.size() - closing.size());
    if (mOpened && mTarget.GetKind() == ReportTarget::Kind::Seekable)
    {
        if (WriteAt(mRun.casesEnd, tail) && WriteHead(mSuiteWindow, mRun.headOffset, head))
        {
            WriteHead(mRootWindow, 0, RootHead(0));
            // The final tail can be shorter than the open one, whose note is gone after a normal
            // finish. Without the cut, the rest of the old text would stand behind the closing
            // tag.
            if (::ftruncate(mTarget.Descriptor(),
                            static_cast<off_t>(mRun.casesEnd + tail.size())) != 0)
            {
                Failed(errno);
            }
        }
    }
    else
    {
        mClosed += head;
        mClosed += mRun.cases;
        mClosed += suiteTail;
    }
    // Points at the document's closing tag, which the next run's head overwrites. A slot and its
    // cases are thus never moved once written.
    mClosedEnd = mRun.casesEnd + suiteTail.size();
    mRun.cases = std::string();
    // The window covers this run's head; the next run maps its own.
    mSuiteWindow.Unmap();
}

// Ends a run that is still open and, for a stream, writes the whole document. On a seekable target
// the file is up to date already. The result is false if any write failed earlier, even if later
// ones went through.
bool JUnitReport::Finish()
{
    if (mHasRun && mRun.end == End::Open)
    {
        EndRun(End::Exception, {});
    }
    if (!mOpened || mTarget.GetKind() != ReportTarget::Kind::Stream || mStreamWritten)
    {
        return !mFailureReported;
    }
    // Set before the write, so that neither a second Finish nor WriteAfterSignal puts another
    // document on the stream.
    mStreamWritten = true;
    const std::string document = Document();
    const int error = kestova::WriteAll(mTarget.Descriptor(), document.data(), document.size());
    if (error != 0)
    {
        Failed(error);
        return false;
    }
    return true;
}

// The whole document from the parts kept in memory, as a stream needs it; on a seekable target the
// cases aren't kept there.
std::string JUnitReport::Document() const
{
    std::string document = RootHead(0) + mClosed;
    if (mHasRun && mRun.end == End::Open)
    {
        document += SuiteHead(mRun, End::Open, 0) + mRun.cases + Tail(mRun);
        // The tail of an open run has the document's closing tag already, so it isn't added again.
        return document;
    }
    return document + "</testsuites>\n";
}

// Runs in the signal handler, so it uses just the strings prepared by CaseStarted and plain
// descriptor calls. Between cases no image is ready, and the file stays as the last case left it.
// signalText is written as it is, also inside an attribute, so it must hold no character that XML
// would need escaped.
void JUnitReport::WriteAfterSignal(const char* signalText) noexcept
{
    if (!mOpened || !mCrashReady || (mTarget.GetKind() == ReportTarget::Kind::Stream && mStreamWritten))
    {
        return;
    }
    const int descriptor = mTarget.Descriptor();
    const std::size_t signalLength = std::strlen(signalText);
    const auto put = [descriptor](const char* bytes, std::size_t count)
    { kestova::WriteAll(descriptor, bytes, count); };
    const auto putString = [&put](const std::string& text) { put(text.data(), text.size()); };
    const bool seekable = mTarget.GetKind() == ReportTarget::Kind::Seekable;
    if (seekable)
    {
        ::lseek(descriptor, static_cast<off_t>(mRun.casesEnd), SEEK_SET);
    }
    else
    {
        // Nothing has been written to a stream yet, so the parts kept so far go out first, in
        // document order.
        mStreamWritten = true;
        putString(mCrash.rootHead);
        putString(mClosed);
        putString(mCrash.suiteHead);
        putString(mRun.cases);
    }
    putString(mCrash.caseOpen);
    put(signalText, signalLength);
    putString(mCrash.caseMiddle);
    put(signalText, signalLength);
    putString(mCrash.caseClose);
    putString(mCrash.noteOpen);
    put(signalText, signalLength);
    putString(mCrash.tailClose);
    if (seekable)
    {
        // The position right after the new tail is the new end of the file; anything left of a
        // longer old tail is cut off.
        const off_t end = ::lseek(descriptor, 0, SEEK_CUR);
        if (end >= 0)
        {
            static_cast<void>(::ftruncate(descriptor, end));
        }
        // Filling the mapped window leaves the file position alone. Without a window the position
        // is moved, which is why the end is read and the file cut before the heads are written.
        const auto head = [&](FileWindow& window, std::uint64_t offset, const std::string& bytes)
        {
            if (window.Covers(bytes.size()))
            {
                window.Write(bytes.data(), bytes.size());
                return;
            }
            ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET);
            putString(bytes);
        };
        head(mSuiteWindow, mRun.headOffset, mCrash.suiteHead);
        head(mRootWindow, 0, mCrash.rootHead);
    }
}

// Returns false after reporting the error, so callers can chain writes and stop at the first that
// fails.
bool JUnitReport::WriteAt(std::uint64_t offset, const std::string& bytes)
{
    const int error = PositionedWriteAll(mTarget.Descriptor(), offset, bytes.data(), bytes.size());
    if (error != 0)
    {
        Failed(error);
        return false;
    }
    return true;
}

// Puts a padded head back over its old text, through the mapping when it covers the head, else
// with a write. The head must have the length of its slot, or parts of the old one remain or the
// bytes behind it are lost.
bool JUnitReport::WriteHead(FileWindow& window, std::uint64_t offset, const std::string& head)
{
    if (window.Covers(head.size()))
    {
        window.Write(head.data(), head.size());
        return true;
    }
    return WriteAt(offset, head);
}

void JUnitReport::Failed(int error)
{
    // One line is enough: the next writes meet the same cause, as a rule.
    if (!mFailureReported)
    {
        mConsole.ReportError("cannot write the JUnit report '" + mPath +
                             "': " + std::strerror(error));
        mFailureReported = true;
    }
    // Raised for each failure, although the message is printed once.
    mConsole.Raise(kOutputFailed);
}

} // namespace TeluvConsole
