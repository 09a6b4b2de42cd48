#pragma once

// A JUnit report read back by a real XML parser (Python's xml.etree), as an outline that
// tests compare whole: one line for the root and each suite with their counts, one per
// testcase with what its children say, one per suite note.
#include "Support/Process.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace TeluvReportsTesting
{

inline const char* const kOutlineScript = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def counts(e):
    return ' '.join(k + '=' + e.get(k, '?') for k in ('tests', 'failures', 'errors'))
print(root.tag, counts(root))
for suite in root:
    props = {p.get('name'): p.get('value') for p in suite.iter('property')}
    print(' ', suite.tag, suite.get('name'), 'end=' + props.get('end', '?'), counts(suite))
    for case in suite.findall('testcase'):
        line = '    ' + case.get('classname') + '.' + case.get('name')
        for child in case:
            line += ' | ' + child.tag
            if child.get('type') is not None:
                line += ' ' + child.get('type')
            if child.get('message') is not None:
                if child.get('message') != child.text:
                    line += ' (text differs from message)'
                line += ': ' + child.get('message')
            elif child.text:
                line += ': ' + child.text.replace('\n', '\\n')
        print(line)
    for note in suite.findall('system-out'):
        print('    note:', note.text)
)";

// The outline, or "not well-formed: ..." with the parser's complaint.
inline std::string Outline(const std::string& file)
{
    const TeluvTesting::ProcessResult parsed =
        TeluvTesting::RunProcess("/usr/bin/env", {"python3", "-c", kOutlineScript, file});
    if (parsed.exitStatus != 0)
    {
        return "not well-formed: " + parsed.err;
    }
    return parsed.out;
}

// Reads the FIFO `fifo` to its end while `run` runs; returns what came through.
template <class Run>
std::string ReadFifoDuring(const std::string& fifo, const Run& run)
{
    std::string received;
    std::thread reader(
        [&]
        {
            std::ifstream in(fifo, std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            received = all.str();
        });
    run();
    // Should the run never have opened it, the reader is let go.
    const int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0)
    {
        ::close(release);
    }
    reader.join();
    return received;
}

} // namespace TeluvReportsTesting
