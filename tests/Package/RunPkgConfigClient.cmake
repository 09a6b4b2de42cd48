# Builds client-pkgconfig/ with one compiler command and the flags pkg-config gives for the
# package installed in PREFIX, then loads it into the installed console and compares what
# the console prints with expected-output.txt.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/PackageSupport.cmake")

if(NOT PKG_CONFIG)
    # Read by the test's SKIP_REGULAR_EXPRESSION.
    message("Skipped: pkg-config is not installed (Debian package pkg-config; tools/bootstrap installs it)")
    return()
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")

execute_process(COMMAND "${PKG_CONFIG}" --modversion TeluvUnitTesting
    RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_VARIABLE version
    OUTPUT_STRIP_TRAILING_WHITESPACE)
teluv_package_expect_equal("pkg-config --modversion TeluvUnitTesting" "${version}" "${VERSION}")
execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs TeluvUnitTesting
    RESULT_VARIABLE status OUTPUT_VARIABLE flags ERROR_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE)
teluv_package_expect_equal("pkg-config --cflags --libs TeluvUnitTesting status" "${status}" "0")
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(outer_flags UNIX_COMMAND "${CXX_FLAGS}")
if(NOT SANITIZE)
    # Every symbol the module uses must come from the libraries pkg-config names.
    list(APPEND outer_flags -Wl,--no-undefined)
endif()

set(module "${WORK}/libgreeting_tests.so")
teluv_package_run("compiling the client"
    "${CXX_COMPILER}" ${outer_flags} -std=c++20 -Wall -Wextra -Wpedantic -Werror -fPIC -shared
    -o "${module}" "${CMAKE_CURRENT_LIST_DIR}/client-pkgconfig/GreetingTests.cpp" ${flags})

execute_process(
    COMMAND ${TELUV_PACKAGE_CLEAN_ENVIRONMENT} "${PREFIX}/${BINDIR}/teluv-console"
        --module "${module}" -c "test.list" -c "test.run"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
string(REGEX REPLACE "Elapsed Time: [0-9]+ clock ticks" "Elapsed Time: <ticks> clock ticks"
    output "${output}")
file(READ "${CMAKE_CURRENT_LIST_DIR}/client-pkgconfig/expected-output.txt" expected)
teluv_package_expect_equal("the console's standard output" "${output}" "${expected}")
teluv_package_expect_equal("the console's standard error" "${errors}" "")
# 1: the run reported a failed test.
teluv_package_expect_equal("the console's exit status" "${status}" "1")

file(REMOVE_RECURSE "${WORK}")
