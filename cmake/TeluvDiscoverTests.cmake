# Run by teluv_discover_tests (TeluvTesting.cmake) as `cmake -DSETTINGS=<file> -P`: lists the
# cases of a built module in the console and writes one CTest test per case to TESTS_FILE.
# Shipped with the package beside TeluvTesting.cmake.
cmake_minimum_required(VERSION 3.25)
include("${SETTINGS}")

execute_process(
    COMMAND "${CONSOLE}" --module "${MODULE}" -c "test.list ${PATH}"
    WORKING_DIRECTORY "${WORKING_DIRECTORY}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    TIMEOUT ${DISCOVERY_TIMEOUT})
if(NOT status EQUAL 0)
    message(FATAL_ERROR "teluv_discover_tests: listing the cases of '${MODULE}' failed "
        "(${status}):\n${listing}${errors}")
endif()

# The listing: a heading, a line of dashes, one case per line, an empty line.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
list(LENGTH lines count)
set(script "# Written by teluv_discover_tests from the listing of ${MODULE}.\n")
set(seen "")
if(count GREATER 2)
    list(SUBLIST lines 2 -1 lines)
endif()
foreach(case IN LISTS lines)
    if(case STREQUAL "")
        break()
    endif()
    # A disabled case is listed as "<path> (disabled)": a test CTest does not run.
    set(disabled FALSE)
    if(case MATCHES "^(.*) \\(disabled\\)$")
        set(case "${CMAKE_MATCH_1}")
        set(disabled TRUE)
    endif()
    if(case IN_LIST seen)
        # A name installed twice is one test: --exact runs both.
        continue()
    endif()
    list(APPEND seen "${case}")
    string(FIND "${case}" "." dot REVERSE)
    if(dot LESS 0)
        set(suite root)
    else()
        string(SUBSTRING "${case}" 0 ${dot} suite)
    endif()
    set(name "${TEST_PREFIX}${case}")
    string(APPEND script
        "add_test([==[${name}]==] [==[${CONSOLE}]==] --module [==[${MODULE}]==] "
        "--no-tests=error --exact [==[${case}]==] -c [==[test.run ${case}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[teluv;${suite}")
    foreach(label IN LISTS LABELS)
        string(APPEND script ";${label}")
    endforeach()
    string(APPEND script "]==] WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]")
    if(disabled)
        string(APPEND script " DISABLED TRUE")
    endif()
    set(properties ${PROPERTIES})
    while(properties)
        list(POP_FRONT properties property value)
        string(APPEND script " ${property} [==[${value}]==]")
    endwhile()
    string(APPEND script ")\n")
endforeach()
file(WRITE "${TESTS_FILE}" "${script}")
