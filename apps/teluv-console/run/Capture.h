#pragma once

// Where a worker's standard output and error go: a file of their own each (unlinked, in
// TMPDIR), read back and emptied after every case. A file never blocks its writer, so a
// case cannot stall on a full pipe, and a crashed case's last bytes are still there.
#include "run/Protocol.h"

#include <cstddef>
#include <string>

namespace TeluvConsole::CaptureFile
{

// What is kept of one stream of one case; the rest is counted and dropped.
constexpr std::size_t kKeptBytes = 1u << 20;

// A new, empty, unlinked file open for appending, or -1 with `error` set; in `directory`,
// or without one in TMPDIR (else /tmp).
int Create(std::string& error, const char* name = "teluv-capture", const char* directory = nullptr);
// The bytes written since the last Take (at most kKeptBytes of them kept); empties the file.
Protocol::Capture Take(int descriptor);

} // namespace TeluvConsole::CaptureFile
