# Run by teluv_discover_tests (TeluvTesting.cmake) as `cmake -DSETTINGS=<file> -P`: lists the
# cases of a built module in the console and writes one CTest test per case to TESTS_FILE.
# Shipped with the package beside TeluvTesting.cmake.
cmake_minimum_required(VERSION 3.25)
include("${SETTINGS}")

execute_process(
    COMMAND "${CONSOLE}" --module "${MODULE}" -c "test.list --format json ${PATH}"
    WORKING_DIRECTORY "${WORKING_DIRECTORY}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    TIMEOUT ${DISCOVERY_TIMEOUT})
if(NOT status EQUAL 0)
    message(FATAL_ERROR "teluv_discover_tests: listing the cases of '${MODULE}' failed "
        "(${status}):\n${listing}${errors}")
endif()

# The listing: docs/teluv-listing.schema.json, one case a line, so that each line is parsed
# alone (string(JSON) reads its whole input at every call). Brackets and semicolons would
# join or split CMake list items: they are held as control characters, which the listing
# never has raw, while the lines are split.
string(JSON count ERROR_VARIABLE bad LENGTH "${listing}" cases)
if(bad)
    message(FATAL_ERROR "teluv_discover_tests: the listing of '${MODULE}' is not one: ${bad}\n"
        "${listing}")
endif()
string(ASCII 1 open)
string(ASCII 2 close)
string(ASCII 3 semicolon)
string(REPLACE "[" "${open}" listing "${listing}")
string(REPLACE "]" "${close}" listing "${listing}")
string(REPLACE ";" "${semicolon}" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "# Written by teluv_discover_tests from the listing of ${MODULE}.\n")
set(seen "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^    {\"path\": ")
        continue()
    endif()
    string(REGEX REPLACE ",$" "" object "${line}")
    string(REPLACE "${open}" "[" object "${object}")
    string(REPLACE "${close}" "]" object "${object}")
    string(REPLACE "${semicolon}" ";" object "${object}")
    string(JSON qualified GET "${object}" path)
    string(JSON suite GET "${object}" suite)
    string(JSON disabled GET "${object}" disabled)
    string(REGEX REPLACE "^root\\." "" case "${qualified}")
    string(REGEX REPLACE "^root\\." "" suite "${suite}")
    if(case IN_LIST seen)
        # A name installed twice is one test: --exact runs both.
        continue()
    endif()
    list(APPEND seen "${case}")
    set(name "${TEST_PREFIX}${case}")
    string(APPEND script
        "add_test([==[${name}]==] [==[${CONSOLE}]==] --module [==[${MODULE}]==] "
        "--no-tests=error --exact [==[${case}]==] -c [==[test.run ${case}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[teluv;${suite}")
    string(JSON tag_count LENGTH "${object}" tags)
    set(tag_index 0)
    while(tag_index LESS tag_count)
        string(JSON tag GET "${object}" tags ${tag_index})
        string(APPEND script ";${tag}")
        math(EXPR tag_index "${tag_index} + 1")
    endwhile()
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
