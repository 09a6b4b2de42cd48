#pragma once

// The processes below this one, as /proc shows them: found for a case that left some
// running, and ended for a worker that died with some (this process adopts them as their
// subreaper).
#include <sys/types.h>
#include <vector>

namespace TeluvConsole::ProcessTree
{

// The children of every thread of `pid`, appended.
void ChildrenOf(pid_t pid, std::vector<pid_t>& into);

// Makes this process the subreaper of everything below it: a process whose parent ends is
// adopted here rather than by init, so that it can still be found and ended.
void BecomeSubreaper() noexcept;

// Kills and reaps every child of this process that `keep` does not name, with everything
// below it, until none is left (a killed process's own children are adopted here in turn).
void EndChildrenBut(const std::vector<pid_t>& keep) noexcept;

} // namespace TeluvConsole::ProcessTree
