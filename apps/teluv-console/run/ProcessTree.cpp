/*
 * Finds processes through /proc and ends whole trees of them. EndChildrenBut repeats three steps:
 * list this process's children, kill them with their descendants, reap them. It relies on
 * BecomeSubreaper having been called before, so that orphaned descendants turn up as children in a
 * later round.
 */
#include "run/ProcessTree.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TeluvConsole::ProcessTree
{

void ChildrenOf(pid_t pid, std::vector<pid_t>& into)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* directory = ::opendir(tasks.c_str()))
    {
        while (const dirent* entry = ::readdir(directory))
        {
            // The kernel lists children per thread, so each thread's file is read. Names that
            // start with a dot are the directory's own entries, and a file that does not open
            // yields nothing.
            std::ifstream children(tasks + "/" + entry->d_name + "/children");
            pid_t child = 0;
            while (entry->d_name[0] != '.' && children >> child)
            {
                into.push_back(child);
            }
        }
        ::closedir(directory);
    }
}

void BecomeSubreaper() noexcept
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void EndChildrenBut(const std::vector<pid_t>& keep) noexcept
{
    try
    {
        // Each round ends one generation; what a killed process leaves comes up here in the
        // next. A bound, since a process may fork as fast as it is killed.
        for (int round = 0; round < 64; ++round)
        {
            std::vector<pid_t> children;
            ChildrenOf(::getpid(), children);
            children.erase(std::remove_if(children.begin(), children.end(),
                                          [&](pid_t child)
                                          { return std::find(keep.begin(), keep.end(), child) != keep.end(); }),
                           children.end());
            if (children.empty())
            {
                return;
            }
            // The tree is gathered before the first kill, because a death gives its children
            // another parent and breaks the links. If 10 started 11 and 11 started 12, the list
            // grows from 10 to 10, 11, 12; the loop goes by index since the vector grows under it.
            std::vector<pid_t> below = children;
            for (std::size_t k = 0; k < below.size(); ++k)
            {
                ChildrenOf(below[k], below);
            }
            for (const pid_t pid : below)
            {
                ::kill(pid, SIGKILL);
            }
            // waitpid takes direct children only; deeper ones wait for a later round.
            for (const pid_t child : children)
            {
                int status = 0;
                while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
                {
                }
            }
        }
    }
    catch (...)
    {
        // Out of memory while looking: what is left stays.
    }
}

} // namespace TeluvConsole::ProcessTree
