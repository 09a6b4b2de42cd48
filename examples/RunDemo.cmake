# Runs teluv-console over the example modules with a listing and a run. The examples fail
# on purpose, so the console's exit status is shown rather than treated as a build error.
set(arguments)
foreach(module IN LISTS MODULES)
    list(APPEND arguments --module ${module})
endforeach()
# The demo's run history stays in the build tree, not in the state of whoever builds it.
set(ENV{XDG_STATE_HOME} "${STATE}")
execute_process(
    COMMAND ${CONSOLE} ${arguments} -c "test.list" -c "test.run"
    RESULT_VARIABLE status)
message(STATUS "teluv-console exited with status ${status} (1: some example tests fail on purpose)")
if(NOT status MATCHES "^[01]$")
    message(FATAL_ERROR "the demo did not run")
endif()
