# Builds client/ against the package installed in PREFIX: the tests teluv_discover_tests
# made run in the WORKING_DIRECTORY given, and a disabled case is a disabled CTest test,
# not one that fails.
cmake_minimum_required(VERSION 3.25)
include("${PACKAGE_SUPPORT}")

set(build "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")
teluv_package_configure_arguments(arguments)
teluv_package_run("configuring the client"
    "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/client" -B "${build}" ${arguments}
    "-DCMAKE_PREFIX_PATH=${PREFIX}")
teluv_package_config_arguments(build_config --config)
teluv_package_run("building the client" "${CMAKE_COMMAND}" --build "${build}" ${build_config})
teluv_package_config_arguments(test_config -C)

# Test name -> working directory and DISABLED, as CTest sees them.
execute_process(COMMAND "${CTEST_COMMAND}" ${test_config} --show-only=json-v1
    WORKING_DIRECTORY "${build}" RESULT_VARIABLE status OUTPUT_VARIABLE listing)
teluv_package_expect_equal("ctest --show-only status" "${status}" "0")
string(JSON count LENGTH "${listing}" tests)
math(EXPR last "${count} - 1")
set(entries)
foreach(index RANGE ${last})
    string(JSON name GET "${listing}" tests ${index} name)
    set(directory "")
    set(disabled "")
    string(JSON property_count LENGTH "${listing}" tests ${index} properties)
    math(EXPR last_property "${property_count} - 1")
    foreach(property RANGE ${last_property})
        string(JSON property_name GET "${listing}" tests ${index} properties ${property} name)
        string(JSON value GET "${listing}" tests ${index} properties ${property} value)
        if(property_name STREQUAL "WORKING_DIRECTORY")
            file(RELATIVE_PATH directory "${build}" "${value}")
        elseif(property_name STREQUAL "DISABLED")
            set(disabled ",disabled")
        endif()
    endforeach()
    list(APPEND entries "${name}=${directory}${disabled}")
endforeach()
list(SORT entries)
teluv_package_expect_equal("the discovered tests" "${entries}"
    "Data.ReadsInput=data;Data.Unfinished=data,disabled;pre.Data.ReadsInput=data;pre.Data.Unfinished=data,disabled")

execute_process(
    COMMAND ${TELUV_PACKAGE_CLEAN_ENVIRONMENT} "${CTEST_COMMAND}" ${test_config} -j 4
        --output-on-failure
    WORKING_DIRECTORY "${build}" RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the client's tests failed:\n${output}")
endif()
foreach(evidence
        "100% tests passed, 0 tests failed out of 2"
        "Data\\.Unfinished[ .]*\\*+Not Run \\(Disabled\\)"
        "pre\\.Data\\.Unfinished[ .]*\\*+Not Run \\(Disabled\\)")
    if(NOT output MATCHES "${evidence}")
        message(FATAL_ERROR "'${evidence}' is not in the output:\n${output}")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
