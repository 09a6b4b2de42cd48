/*
 * Sends a report's bytes either to a regular file, written at offsets, or to a stream, written
 * front to back. OpenFile or UseDescriptor has to come first: until one has set the descriptor,
 * Append and Replace drop what they are given. On a seekable file both write at once. On a stream
 * Append still writes at once, but Replace only stores the document and Close sends the last one
 * stored. The first failure sets a flag that stops all later writes.
 */
#include "report/ReportOutput.h"

#include "cli/Console.h"
#include "report/XmlWriter.h"

#include <kestova/DescriptorOutputStream.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace TeluvConsole
{

ReportDestination::ReportDestination(std::string what, Console& console)
    : mWhat(std::move(what)), mConsole(console)
{
}

bool ReportDestination::OpenFile(const std::string& path)
{
    std::string error;
    if (!mTarget.Open(path, std::string(), error))
    {
        mConsole.ReportError("cannot write the " + mWhat + ": " + error);
        mConsole.Raise(kOutputFailed);
        mFailed = true;
        return false;
    }
    mDescriptor = mTarget.Descriptor();
    mSeekable = mTarget.GetKind() == ReportTarget::Kind::Seekable;
    return true;
}

void ReportDestination::UseDescriptor(int descriptor, std::function<void()> beforeWrite)
{
    mDescriptor = descriptor;
    mSeekable = false;
    mBeforeWrite = std::move(beforeWrite);
}

void ReportDestination::Append(std::string_view bytes)
{
    if (mFailed || mDescriptor < 0 || bytes.empty())
    {
        return;
    }
    if (mSeekable)
    {
        // The end offset is kept here, not taken from the descriptor: appends of 10 and 5 bytes go
        // to offsets 0 and 10 and leave it at 15.
        const int error = PositionedWriteAll(mDescriptor, mEnd, bytes.data(), bytes.size());
        mEnd += bytes.size();
        if (error != 0)
        {
            Failed(error);
        }
        return;
    }
    Write(bytes);
}

void ReportDestination::Replace(std::string document)
{
    if (mFailed || mDescriptor < 0)
    {
        return;
    }
    if (!mSeekable)
    {
        // Each call discards the document before it, as a stream cannot take back bytes already
        // sent.
        mDocument = std::move(document);
        mHasDocument = true;
        return;
    }
    // Written over the old one, then cut to its length: the file never lacks a head.
    int error = PositionedWriteAll(mDescriptor, 0, document.data(), document.size());
    // Without the cut, 300 bytes written over a 500-byte report would leave 200 old bytes behind
    // them.
    if (error == 0 && ::ftruncate(mDescriptor, static_cast<off_t>(document.size())) != 0)
    {
        error = errno;
    }
    mEnd = document.size();
    if (error != 0)
    {
        Failed(error);
    }
}

void ReportDestination::Close()
{
    if (mHasDocument)
    {
        // Cleared before the write, so a second Close sends nothing.
        mHasDocument = false;
        Write(mDocument);
    }
}

void ReportDestination::Write(std::string_view bytes)
{
    if (mFailed)
    {
        return;
    }
    if (mBeforeWrite)
    {
        mBeforeWrite();
    }
    const int error = kestova::WriteAll(mDescriptor, bytes.data(), bytes.size());
    if (error != 0)
    {
        Failed(error);
    }
}

void ReportDestination::Failed(int error)
{
    mFailed = true;
    mConsole.ReportError("cannot write the " + mWhat + ": " + std::strerror(error));
    mConsole.Raise(kOutputFailed);
}

} // namespace TeluvConsole
