#include "cli/LineEditor.h"

#include <editline/readline.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TeluvConsole
{
namespace
{

constexpr int kHistoryLines = 1000;

Completion gCompletion;
LineEditor* gEditor = nullptr;
std::function<void(Completion&)>* gRefresh = nullptr;

char* Copy(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
    {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

// The editor's matches: the replacement of the word first, then the candidates; a single
// candidate alone, which the editor follows with `separator`.
char** Matches(const std::vector<std::string>& candidates, std::string_view typed, char separator,
               bool ignoreCase = true)
{
    if (candidates.empty())
    {
        return nullptr;
    }
    const bool single = candidates.size() == 1;
    rl_completion_append_character = separator;
    auto** matches =
        static_cast<char**>(std::calloc(candidates.size() + 2, sizeof(char*)));
    if (matches == nullptr)
    {
        return nullptr;
    }
    matches[0] = Copy(single ? candidates.front()
                             : Completion::CommonPrefix(candidates, typed, ignoreCase));
    for (std::size_t index = 0; !single && index < candidates.size(); ++index)
    {
        matches[index + 1] = Copy(candidates[index]);
    }
    return matches;
}

char** Complete(const char* text, int start, int)
{
    rl_attempted_completion_over = 1;
    // A reload while the line was typed changes the tree under it.
    (*gRefresh)(gCompletion);
    const std::string_view before(rl_line_buffer, static_cast<std::size_t>(start));
    const std::size_t first = before.find_first_not_of(' ');
    if (first == std::string_view::npos)
    {
        return Matches(gCompletion.Commands(text), text, ' ');
    }
    const std::string_view command = before.substr(first, before.find(' ', first) - first);
    if (Completion::TakesTestPath(command))
    {
        // Nothing may follow a case's name, and a suite's path ends with its dot, where
        // the next Tab goes on; an option or its value is followed by a space.
        const std::size_t arguments = std::min(before.size(), first + command.size());
        char separator = '\0';
        const std::vector<std::string> candidates =
            gCompletion.TestArguments(command, before.substr(arguments), text, separator);
        return Matches(candidates, text, separator);
    }
    if (command == "module.load")
    {
        // A directory goes on with the next Tab, as a shell has it, after its '/'; no space
        // follows a file either, since it would become part of the path.
        const std::vector<std::string> files = Completion::Files(text);
        return Matches(files, text, '\0', false);
    }
    return nullptr;
}

bool MakeDirectories(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1))
    {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
        {
            return false;
        }
        if (slash == std::string::npos)
        {
            return true;
        }
    }
}

} // namespace

std::string LineEditor::HistoryPath()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // Relative values are to be ignored, as the base directory convention says.
    if (state != nullptr && state[0] == '/')
    {
        return std::string(state) + "/teluv/history";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
    {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0')
    {
        return {};
    }
    return std::string(home) + "/.local/state/teluv/history";
}

LineEditor::LineEditor(std::function<void(Completion&)> refresh, std::FILE* errors)
    : mRefresh(std::move(refresh)), mErrors(errors), mHistoryPath(HistoryPath())
{
    gEditor = this;
    gRefresh = &mRefresh;
    rl_readline_name = "teluv";
    rl_attempted_completion_function = Complete;
    static char breaks[] = " ";
    rl_completer_word_break_characters = breaks;
    // libedit splits the word to complete at these, not at the completer's: without it
    // "--format=j" would be split at its '='.
    rl_basic_word_break_characters = breaks;

    if (mHistoryPath.empty())
    {
        ReportHistoryProblem("no home directory is known", 0);
        return;
    }
    const std::string directory = mHistoryPath.substr(0, mHistoryPath.rfind('/'));
    if (!MakeDirectories(directory))
    {
        ReportHistoryProblem("cannot create '" + directory + "'", errno);
        return;
    }
    // Opened for writing now, so that an unwritable place shows at once, not at the end.
    const int probe = ::open(mHistoryPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (probe < 0)
    {
        ReportHistoryProblem("cannot write '" + mHistoryPath + "'", errno);
        return;
    }
    ::close(probe);
}

void LineEditor::Begin()
{
    // libedit takes its settings (the input function among them) when it starts, which
    // the first history call does.
    mBegun = true;
    using_history();
    stifle_history(kHistoryLines);
    if (!mHistoryPath.empty())
    {
        read_history(mHistoryPath.c_str());
    }
}

LineEditor::~LineEditor()
{
    clear_history();
    rl_attempted_completion_function = nullptr;
    rl_getc_function = nullptr;
    gEditor = nullptr;
    gRefresh = nullptr;
}

void LineEditor::CancelLinesOnInterrupt(bool (*takeCancel)(), void (*waiting)(bool))
{
    mTakeCancel = takeCancel;
    mWaiting = waiting;
    rl_catch_signals = 0;
    rl_getc_function = ReadCharacter;
}

void LineEditor::AlsoWaitFor(int descriptor, std::function<bool()> onReady,
                             std::function<bool()> endRequested, void (*waiting)(bool))
{
    mWaiting = waiting;
    mDescriptor = descriptor;
    mOnReady = std::move(onReady);
    mEndRequested = std::move(endRequested);
    // The console's SIGINT handler decides what Ctrl-C means meanwhile.
    rl_catch_signals = 0;
    rl_getc_function = ReadCharacter;
}

int LineEditor::ReadCharacter(std::FILE*)
{
    LineEditor& editor = *gEditor;
    int character = editor.WaitForCharacter();
    // The editor takes what this returns as a wide character: UTF-8 is decoded here.
    const int length = character >= 0xF0 && character < 0xF8 ? 4
                       : character >= 0xE0 && character < 0xF0 ? 3
                       : character >= 0xC0 && character < 0xE0 ? 2
                                                               : 1;
    if (character >= 0x80 && length == 1)
    {
        character = 0xFFFD;
    }
    else if (length > 1)
    {
        character &= 0x7F >> length;
        for (int index = 1; index < length && character != 0xFFFD; ++index)
        {
            const int next = editor.WaitForCharacter();
            if (next == EOF)
            {
                character = EOF;
                break;
            }
            character = (next & 0xC0) == 0x80 ? (character << 6) | (next & 0x3F) : 0xFFFD;
        }
    }
    return character;
}

int LineEditor::WaitForCharacter()
{
    if (mCancelling)
    {
        // After the end of the line: the text typed stays shown, as a shell leaves it.
        mCancelling = false;
        std::fputs("^C", stdout);
        std::fflush(stdout);
        return '\n';
    }
    for (;;)
    {
        // Ctrl-C and SIGTERM are let through only during the wait: what one asked for is
        // seen before the wait, or ends it, and is never lost in between (also a Ctrl-C
        // that came while the editor handled the last key).
        sigset_t stops;
        sigset_t previous;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
        const bool end = mEndRequested && mEndRequested();
        const bool cancel = !end && mTakeCancel != nullptr && mTakeCancel();
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {mDescriptor, POLLIN, 0}};
        int result = 0;
        int error = 0;
        if (!end && !cancel)
        {
            result = ::ppoll(ready, mDescriptor >= 0 ? 2 : 1, nullptr, &previous);
            error = errno;
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (end)
        {
            return EOF;
        }
        if (cancel)
        {
            // To the end of the line first (Ctrl-E), then the line ends, and is dropped.
            mCancelling = mCancelled = true;
            return 'E' & 0x1F;
        }
        if (result < 0 && error != EINTR)
        {
            return EOF;
        }
        if (result < 0 && mTakeCancel != nullptr)
        {
            continue; // a Ctrl-C is taken at the top
        }
        if (result < 0 || (ready[1].revents & POLLIN) != 0)
        {
            // What a watch runs meanwhile runs in the tests' locale. It is still a wait as far
            // as Ctrl-C is concerned until the watch starts a reload or a run (it says so
            // itself): a second Ctrl-C that comes while the first ends the watch ends the
            // program by the prompt's way, not by the signal.
            std::setlocale(LC_CTYPE, mTestLocale.c_str());
            const bool wrote = mOnReady();
            std::setlocale(LC_CTYPE, "");
            if (wrote)
            {
                rl_forced_update_display();
            }
            continue;
        }
        unsigned char byte = 0;
        const ssize_t length = ::read(STDIN_FILENO, &byte, 1);
        if (length == 1)
        {
            return byte;
        }
        if (length < 0 && errno == EINTR)
        {
            continue;
        }
        return EOF;
    }
}

void LineEditor::ReportHistoryProblem(const std::string& what, int error)
{
    std::fprintf(mErrors, "teluv-console: %s%s%s; the history of this session is not kept\n",
                 what.c_str(), error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
    std::fflush(mErrors);
    mHistoryPath.clear();
}

bool LineEditor::ReadLine(std::string& line)
{
    // The editor knows which characters it may insert from the character type of the
    // user's locale, which it reads as it starts; the tests keep running in the "C"
    // locale, as from a pipe.
    const std::string locale = std::setlocale(LC_CTYPE, nullptr);
    if (rl_getc_function == ReadCharacter)
    {
        mTestLocale = locale;
        std::setlocale(LC_CTYPE, "");
    }
    if (!mBegun)
    {
        Begin();
    }
    mRefresh(gCompletion);
    // At the prompt as far as Ctrl-C is concerned from the first key to the end of the
    // line, also while the editor handles a key: two Ctrl-C typed at once must find it
    // waiting, not between two waits, or the second would end the program.
    if (mWaiting)
    {
        mWaiting(true);
    }
    char* read = readline("teluv> ");
    while (read != nullptr && mCancelled)
    {
        mCancelled = false;
        std::free(read);
        read = readline("teluv> ");
    }
    if (mWaiting)
    {
        mWaiting(false);
    }
    std::setlocale(LC_CTYPE, locale.c_str());
    if (read == nullptr)
    {
        // The terminal's cursor stays after the prompt otherwise.
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return false;
    }
    line = read;
    std::free(read);
    Keep(line);
    return true;
}

void LineEditor::Keep(const std::string& line)
{
    if (line.find_first_not_of(' ') == std::string::npos)
    {
        return;
    }
    add_history(line.c_str());
    if (!mHistoryPath.empty())
    {
        // Written at once: a console ended by a signal keeps what was typed before it.
        const int error = write_history(mHistoryPath.c_str());
        if (error != 0)
        {
            ReportHistoryProblem("cannot write '" + mHistoryPath + "'", error);
        }
    }
}

} // namespace TeluvConsole
