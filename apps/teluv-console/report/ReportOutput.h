#pragma once

#include "report/ReportTarget.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace TeluvConsole
{

class Console;

// Where a --report format's bytes go. Formats written line by line append; formats written
// as one document replace the whole each time it is complete (after each run), so that a
// file on disk always holds a whole report.
class ReportOutput
{
public:
    virtual ~ReportOutput() = default;
    virtual void Append(std::string_view bytes) = 0;
    virtual void Replace(std::string document) = 0;
    // The end of the program: a stream gets the last document now.
    virtual void Close() {}

protected:
    ReportOutput() = default;
    ReportOutput(const ReportOutput&) = default;
    ReportOutput& operator=(const ReportOutput&) = default;
};

// In memory, for tests and for documents rendered elsewhere.
class StringOutput final : public ReportOutput
{
public:
    void Append(std::string_view bytes) override { text.append(bytes); }
    void Replace(std::string document) override { text = std::move(document); }

    std::string text;
};

// A file, placed as the JUnit report's is (report/ReportTarget.h), or a descriptor such as
// standard output. A regular file is rewritten in place; a FIFO, a device or a descriptor
// gets appended lines as they come and a document once, at Close. The first failure to
// write is one error line on the console's error stream and exit status 3; later writes
// are dropped.
class ReportDestination final : public ReportOutput
{
public:
    // `what` names the report in the error: "JSON report 'out/report.json'".
    ReportDestination(std::string what, Console& console);
    ReportDestination(const ReportDestination&) = delete;
    ReportDestination& operator=(const ReportDestination&) = delete;

    // Opens (and empties) the file; false when it cannot be written (already reported).
    bool OpenFile(const std::string& path);
    // Writes to `descriptor`, not owned; `beforeWrite` runs first (to flush a transcript
    // that shares the descriptor).
    void UseDescriptor(int descriptor, std::function<void()> beforeWrite);

    void Append(std::string_view bytes) override;
    void Replace(std::string document) override;
    void Close() override;

private:
    void Write(std::string_view bytes);
    void Failed(int error);

    std::string mWhat;
    Console& mConsole;
    ReportTarget mTarget;
    int mDescriptor = -1;
    bool mSeekable = false;
    std::uint64_t mEnd = 0;
    std::string mDocument;
    bool mHasDocument = false;
    bool mFailed = false;
    std::function<void()> mBeforeWrite;
};

} // namespace TeluvConsole
