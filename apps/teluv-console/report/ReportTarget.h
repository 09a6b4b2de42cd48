#pragma once

#include <string>

namespace TeluvConsole
{

// Where a report file goes, decided once when it is opened. A regular file, or nothing
// yet, is replaced: written to a temporary file beside it and renamed over it, so an old
// report never survives as if it were this one's. Anything else is written in place and
// never replaced: a device, a FIFO, a socket, whatever lies under /dev or /proc
// (/dev/stdout); a symbolic link is followed to its target. When the directory refuses the
// temporary file (read-only, no permission), an existing regular file is written in place.
class ReportTarget
{
public:
    enum class Kind
    {
        Seekable, // a regular file, written at offsets as the report changes
        Stream    // written once, front to back, when the report is complete
    };

    ReportTarget() = default;
    ~ReportTarget();
    ReportTarget(const ReportTarget&) = delete;
    ReportTarget& operator=(const ReportTarget&) = delete;

    // Opens `path`. For a file that is replaced, `initial` becomes its content and the
    // rename happens here; the descriptor stays open on the new file. False with `error`
    // set (strerror's text) when the target cannot be written.
    bool Open(const std::string& path, const std::string& initial, std::string& error);

    Kind GetKind() const noexcept { return mKind; }
    int Descriptor() const noexcept { return mDescriptor; }

private:
    int mDescriptor = -1;
    Kind mKind = Kind::Stream;
};

} // namespace TeluvConsole
