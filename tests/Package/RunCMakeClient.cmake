# Builds client-cmake/ against the package installed in PREFIX and runs its tests with
# CTest through the installed console: the passing ones must pass, the failing ones fail,
# and each failure must be the one the module causes.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/PackageSupport.cmake")

set(build "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")

teluv_package_configure_arguments(arguments)
if(SANITIZE)
    # As in the project itself: a sanitizer's runtime may be left to the loading program.
    list(APPEND arguments -DCLIENT_STRICT_LINK=OFF)
endif()
teluv_package_run("configuring the client"
    "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/client-cmake" -B "${build}" ${arguments}
    "-DCMAKE_PREFIX_PATH=${PREFIX}")
file(STRINGS "${build}/CMakeCache.txt" package_dir REGEX "^TeluvUnitTesting_DIR:")
string(REGEX REPLACE "^[^=]*=" "" package_dir "${package_dir}")
teluv_package_expect_same_file("the package the client found"
    "${package_dir}" "${PREFIX}/${LIBDIR}/cmake/TeluvUnitTesting")

teluv_package_config_arguments(build_config --config)
teluv_package_run("building the client" "${CMAKE_COMMAND}" --build "${build}" ${build_config})

# The tests teluv_add_module_tests made, by name, and the program each runs.
execute_process(COMMAND "${CTEST_COMMAND}" --show-only=json-v1
    WORKING_DIRECTORY "${build}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE listing)
teluv_package_expect_equal("ctest --show-only status" "${status}" "0")
string(JSON count LENGTH "${listing}" tests)
set(names)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON name GET "${listing}" tests ${index} name)
    string(JSON program GET "${listing}" tests ${index} command 0)
    teluv_package_expect_same_file("the console of ${name}"
        "${program}" "${PREFIX}/${BINDIR}/teluv-console")
    list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected_names
    Checks.Holds
    allowed-empty.Shapes.Hexagon
    checks.Checks.Breaks
    checks.Checks.Holds
    client_checks_tests.root
    client_shapes_tests.root
    mistyped.Shapes.Hexagon
    shapes.Shapes.Circle
    shapes.Shapes.Square)
teluv_package_expect_equal("the client's tests" "${names}" "${expected_names}")

teluv_package_config_arguments(test_config -C)
execute_process(
    COMMAND ${TELUV_PACKAGE_CLEAN_ENVIRONMENT}
        "${CTEST_COMMAND}" --output-on-failure --no-tests=error -j 4 ${test_config}
    WORKING_DIRECTORY "${build}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(status EQUAL 0)
    message(FATAL_ERROR "the client's failing tests passed:\n${output}")
endif()

file(STRINGS "${build}/Testing/Temporary/LastTestsFailed.log" failed)
list(TRANSFORM failed REPLACE "^[0-9]+:" "")
list(SORT failed)
set(expected_failed checks.Checks.Breaks client_checks_tests.root mistyped.Shapes.Hexagon)
teluv_package_expect_equal("the client's failed tests" "${failed}" "${expected_failed}")

# A failed check fails the test through the console's exit status, reported as the console
# printed it; a path that selects nothing fails through the empty run.
foreach(evidence
        "1 \\+ 1 == 3; file: checks/Tests.cpp; line: [0-9]+; function: Breaks"
        "mistyped\\.Shapes\\.Hexagon[ .]*\\*\\*\\*Failed +Error regular expression found")
    if(NOT output MATCHES "${evidence}")
        message(FATAL_ERROR "'${evidence}' is not in the client's test output:\n${output}")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
