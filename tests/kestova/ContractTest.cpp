/*
 * Tests the contract-failure dialog and the debugger support behind it. Dialog tests push a
 * made-up failure through BreakAfterContractDialog and check both the boolean answer and the text
 * on standard error, first with the default dialog and then with replacement handlers. Handler and
 * preference are process-wide settings, so the fixture swaps them out before each of its tests and
 * puts them back afterwards. The debugger tests need a second process: a forked child lets its
 * parent trace it and packs what it observed into its exit status.
 */
#include <kestova/debug/Contract.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestova::debug
{
namespace
{

using ::testing::HasSubstr;

// Every test starts from the default dialog with the default preference and leaves
// whatever it found behind it.
class ContractDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Setting returns the old value, so the save and the reset are one call. A null handler
        // selects the default dialog.
        mPreviousHandler = SetContractDialogHandler(nullptr);
        mPreviousPreference = SetBreakPreference(true);
    }

    void TearDown() override
    {
        SetContractDialogHandler(mPreviousHandler);
        SetBreakPreference(mPreviousPreference);
    }

    // Runs one failure through the current dialog and returns what it wrote to standard error. The
    // dialog's own answer goes out through the pointer, because the return value is taken by the
    // text.
    static std::string ReportOf(const char* condition, const char* file, const char* function,
                                long line, bool* answer)
    {
        ::testing::internal::CaptureStderr();
        *answer = BreakAfterContractDialog(condition, file, function, line);
        return ::testing::internal::GetCapturedStderr();
    }

    ContractDialogHandler mPreviousHandler = nullptr;
    bool mPreviousPreference = true;
};

// Counts newlines, so an unterminated last line is not counted; "a\nb" gives 1.
long CountLines(const std::string& text)
{
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(ContractDialog, DefaultWritesOneLineNamingTheFailureAndAnswersThePreference)
{
    for (const bool preference : {true, false})
    {
        SCOPED_TRACE(preference ? "break" : "do not break");
        SetBreakPreference(preference);
        // Starts as the opposite of the expected answer, so an answer that is never stored fails
        // the check below.
        bool answer = !preference;
        const std::string report =
            ReportOf("size <= capacity", "Buffer.cpp", "Buffer::Append", 4711, &answer);
        EXPECT_EQ(answer, preference);
        EXPECT_EQ(CountLines(report), 1);
        // Exactly one newline, and that one at the very end, means one complete line with nothing
        // after it. back() needs a non-empty report, which the count does not enforce because
        // EXPECT carries on after a failure.
        EXPECT_EQ(report.back(), '\n');
        EXPECT_THAT(report, HasSubstr("size <= capacity"));
        EXPECT_THAT(report, HasSubstr("Buffer.cpp"));
        EXPECT_THAT(report, HasSubstr("Buffer::Append"));
        EXPECT_THAT(report, HasSubstr("4711"));
    }
}

TEST_F(ContractDialog, DefaultCopesWithMissingNames)
{
    bool answer = false;
    const std::string report = ReportOf(nullptr, nullptr, nullptr, 7, &answer);
    // True is the preference that SetUp put in place.
    EXPECT_TRUE(answer);
    EXPECT_EQ(CountLines(report), 1);
    EXPECT_THAT(report, HasSubstr("7"));
}

TEST_F(ContractDialog, SetBreakPreferenceReturnsThePreviousOne)
{
    // SetUp left the preference true, so the four calls return true, false, false, true: each
    // yields what the call before it stored, even when the value does not change.
    EXPECT_TRUE(SetBreakPreference(false));
    EXPECT_FALSE(SetBreakPreference(false));
    EXPECT_FALSE(SetBreakPreference(true));
    EXPECT_TRUE(SetBreakPreference(true));
}

// What the replacement dialog was shown, and what it answers.
struct Shown
{
    std::string mCondition;
    std::string mFile;
    std::string mFunction;
    long mLine = 0;
    int mCalls = 0;
    bool mAnswer = false;
};
// A global, because the handler is a plain function pointer and cannot carry state. Tests that
// read it assign a new Shown first, or the calls of an earlier test would still be counted.
Shown gShown;

bool RecordingDialog(const char* condition, const char* file, const char* function, long line)
{
    // The text is copied into std::string members, which must not be given a null pointer; the
    // tests using this handler pass real names.
    gShown.mCondition = condition;
    gShown.mFile = file;
    gShown.mFunction = function;
    gShown.mLine = line;
    ++gShown.mCalls;
    return gShown.mAnswer;
}

// Only its address matters: it is installed to be recognised when the next call hands it back.
bool OtherDialog(const char*, const char*, const char*, long)
{
    return true;
}

TEST_F(ContractDialog, AReplacementIsShownTheFailureAndItsAnswerIsReturned)
{
    EXPECT_EQ(SetContractDialogHandler(&RecordingDialog), nullptr); // the default was in place
    for (const bool answer : {true, false})
    {
        SCOPED_TRACE(answer ? "break" : "do not break");
        gShown = Shown{};
        // Set after the reset above, which would otherwise clear it to false again.
        gShown.mAnswer = answer;
        bool returned = !answer;
        const std::string report = ReportOf("count > 0", "Queue.cpp", "Queue::Pop", 12, &returned);
        EXPECT_EQ(returned, answer);
        EXPECT_EQ(gShown.mCalls, 1);
        EXPECT_EQ(gShown.mCondition, "count > 0");
        EXPECT_EQ(gShown.mFile, "Queue.cpp");
        EXPECT_EQ(gShown.mFunction, "Queue::Pop");
        EXPECT_EQ(gShown.mLine, 12);
        EXPECT_EQ(report, "") << "the default dialog ran as well";
    }
}

TEST_F(ContractDialog, SettingAHandlerReturnsThePreviousAndNullRestoresTheDefault)
{
    SetContractDialogHandler(&RecordingDialog);
    EXPECT_EQ(SetContractDialogHandler(&OtherDialog), &RecordingDialog);
    EXPECT_EQ(SetContractDialogHandler(nullptr), &OtherDialog);

    gShown = Shown{};
    // With the preference at false, the default dialog answers false, while OtherDialog would
    // answer true. The answer therefore shows which of them ran.
    SetBreakPreference(false);
    bool answer = true;
    const std::string report = ReportOf("ok", "File.cpp", "Function", 3, &answer);
    EXPECT_FALSE(answer);
    EXPECT_EQ(gShown.mCalls, 0);
    EXPECT_EQ(CountLines(report), 1);
    EXPECT_EQ(SetContractDialogHandler(nullptr), nullptr);
}

TEST(Debugger, IsNotAttachedToAnUntracedProcess)
{
    // Holds only while the test process itself is not being traced.
    EXPECT_FALSE(IsDebuggerAttached());
}

// What the traced child saw, as its exit status.
constexpr int kNotTraceable = 100;
// The two bits combine to at most 3, so they cannot be confused with the status 100 above.
constexpr int kSawTracerBeforeTracing = 1; // bits of the status
constexpr int kSawTracerWhileTraced = 2;

// The child asks to be traced by the parent, stops, checks for its debugger and breaks;
// the parent plays the debugger: it lets the child go on after each stop, and counts the
// breakpoint traps.
TEST(Debugger, IsAttachedUnderATracerAndABreakStopsForItAndGoesOn)
{
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child leaves only through _exit, which skips the exit handlers and stream buffers it
    // inherited from the test process.
    if (child == 0)
    {
        ::alarm(30); // a lost parent must not leave a stopped child behind forever
        const bool before = IsDebuggerAttached();
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        {
            ::_exit(kNotTraceable);
        }
        ::raise(SIGSTOP);
        // Reached only once the parent has continued the child from its SIGSTOP, so a tracer is
        // certainly attached by now.
        const bool traced = IsDebuggerAttached();
        BreakIntoDebugger();
        ::_exit((before ? kSawTracerBeforeTracing : 0) | (traced ? kSawTracerWhileTraced : 0));
    }

    int traps = 0;
    int initialStops = 0;
    int status = 0;
    for (;;)
    {
        // For a traced child waitpid reports stops as well as the end, without needing WUNTRACED.
        if (::waitpid(child, &status, 0) < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "waitpid failed: " << errno;
        }
        if (!WIFSTOPPED(status))
        {
            break; // exited or killed
        }
        // Zero resumes the child without delivering the signal. Handing SIGTRAP back would end the
        // child by its default action.
        int passOn = 0; // a debugger swallows its own stops and traps
        switch (WSTOPSIG(status))
        {
        case SIGSTOP:
            ++initialStops;
            break;
        case SIGTRAP:
            ++traps;
            break;
        default:
            passOn = WSTOPSIG(status); // the alarm, say: let it end the child
            break;
        }
        if (::ptrace(PTRACE_CONT, child, nullptr, passOn) != 0)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "PTRACE_CONT failed: " << errno;
        }
    }

    // The status is the one that ended the loop, and the exit code may be read from it only after
    // a normal exit.
    ASSERT_TRUE(WIFEXITED(status))
        << "the child was ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // Such a child left before its SIGSTOP, so the counts below would mean nothing.
    if (WEXITSTATUS(status) == kNotTraceable)
    {
        GTEST_SKIP() << "this system does not let a child be traced by its parent";
    }
    EXPECT_EQ(initialStops, 1);
    EXPECT_EQ(traps, 1) << "BreakIntoDebugger did not stop for the debugger";
    // The expected status is 2: bit 1 clear, bit 2 set.
    EXPECT_EQ(WEXITSTATUS(status) & kSawTracerBeforeTracing, 0)
        << "a debugger was seen before any was attached";
    EXPECT_NE(WEXITSTATUS(status) & kSawTracerWhileTraced, 0)
        << "the attached debugger was not seen";
}

} // namespace
} // namespace kestova::debug
