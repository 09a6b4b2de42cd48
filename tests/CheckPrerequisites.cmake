# The README's list of prerequisites names every package tools/bootstrap installs, and no
# other: run with -DSOURCE=<the source tree>.
file(READ "${SOURCE}/tools/bootstrap" bootstrap)
# Without its comments, which may hold anything.
string(REGEX REPLACE "#[^\n]*" "" bootstrap "${bootstrap}")
string(REGEX MATCH "packages=\\(([^)]*)\\)" list "${bootstrap}")
string(REGEX MATCHALL "[a-z0-9+.-]+" installed "${CMAKE_MATCH_1}")

file(READ "${SOURCE}/README.md" readme)
set(start "The prerequisites, as Debian\npackages: ")
string(FIND "${readme}" "${start}" at)
if(at LESS 0)
    message(FATAL_ERROR "README.md: no sentence 'The prerequisites, as Debian packages: ...'")
endif()
string(SUBSTRING "${readme}" ${at} -1 rest)
# To the end of its paragraph.
string(FIND "${rest}" "\n\n" end)
string(SUBSTRING "${rest}" 0 ${end} paragraph)
string(REGEX MATCHALL "`[a-z0-9][a-z0-9+.-]*`" quoted "${paragraph}")
list(TRANSFORM quoted REPLACE "`" "")

set(missing ${installed})
list(REMOVE_ITEM missing ${quoted})
set(extra ${quoted})
list(REMOVE_ITEM extra ${installed})
if(missing OR extra)
    message(FATAL_ERROR "README.md and tools/bootstrap differ: not in README: '${missing}'; "
                        "not in tools/bootstrap: '${extra}'")
endif()
list(LENGTH installed count)
message(STATUS "README.md names the ${count} packages of tools/bootstrap")
