# Builds client-discover/ against the package installed in PREFIX and checks the CTest tests
# teluv_discover_tests made: one per case, named by its path, labelled by its suite and its
# tags, each running its case alone; ctest -j, -R, -L, --rerun-failed and
# --output-on-failure; and a case added to the source becomes a test with nothing but a
# build.
cmake_minimum_required(VERSION 3.25)
include("${PACKAGE_SUPPORT}")

set(source "${WORK}/source")
set(build "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/client-discover/" DESTINATION "${source}")

teluv_package_configure_arguments(arguments)
teluv_package_run("configuring the client"
    "${CMAKE_COMMAND}" -S "${source}" -B "${build}" ${arguments} "-DCMAKE_PREFIX_PATH=${PREFIX}")
teluv_package_config_arguments(build_config --config)
teluv_package_run("building the client" "${CMAKE_COMMAND}" --build "${build}" ${build_config})
teluv_package_config_arguments(test_config -C)

function(run_ctest status_out output_out)
    execute_process(
        COMMAND ${TELUV_PACKAGE_CLEAN_ENVIRONMENT} "${CTEST_COMMAND}" ${test_config} ${ARGN}
        WORKING_DIRECTORY "${build}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    set(${status_out} "${status}" PARENT_SCOPE)
    set(${output_out} "${output}" PARENT_SCOPE)
endfunction()

# Test name -> labels, as CTest sees them.
function(list_tests out)
    run_ctest(status listing --show-only=json-v1)
    teluv_package_expect_equal("ctest --show-only status" "${status}" "0")
    string(JSON count LENGTH "${listing}" tests)
    math(EXPR last "${count} - 1")
    set(entries)
    foreach(index RANGE ${last})
        string(JSON name GET "${listing}" tests ${index} name)
        set(labels "")
        string(JSON property_count LENGTH "${listing}" tests ${index} properties)
        math(EXPR last_property "${property_count} - 1")
        foreach(property RANGE ${last_property})
            string(JSON property_name GET "${listing}" tests ${index} properties ${property} name)
            if(property_name STREQUAL "LABELS")
                string(JSON labels GET "${listing}" tests ${index} properties ${property} value)
                string(JSON label_count LENGTH "${labels}")
                math(EXPR last_label "${label_count} - 1")
                set(label_list)
                foreach(label RANGE ${last_label})
                    string(JSON label_text GET "${labels}" ${label})
                    list(APPEND label_list "${label_text}")
                endforeach()
                list(JOIN label_list "," labels)
            endif()
        endforeach()
        list(APPEND entries "${name}=${labels}")
    endforeach()
    list(SORT entries)
    set(${out} "${entries}" PARENT_SCOPE)
endfunction()

list_tests(tests)
string(CONCAT expected
    "Loose=client,root,teluv;Shapes.Round.Circle=Shapes.Round,client,slow,teluv;"
    "Shapes.Round.CircleArea=Shapes.Round,client,teluv;"
    "Shapes.Square=Shapes,client,geometry,slow,teluv;"
    "pre.Shapes.Round.Circle=Shapes.Round,slow,teluv;"
    "pre.Shapes.Round.CircleArea=Shapes.Round,teluv")
teluv_package_expect_equal("the discovered tests" "${tests}" "${expected}")

# Every case in parallel: only the failing one fails (a path would take CircleArea along
# with Circle), and its log is shown.
run_ctest(status output -j 15 --output-on-failure)
if(status EQUAL 0)
    message(FATAL_ERROR "the failing case passed:\n${output}")
endif()
file(STRINGS "${build}/Testing/Temporary/LastTestsFailed.log" failed)
list(TRANSFORM failed REPLACE "^[0-9]+:" "")
list(SORT failed)
teluv_package_expect_equal("the failed tests" "${failed}"
    "Shapes.Round.CircleArea;pre.Shapes.Round.CircleArea")
foreach(evidence
        "3 \\* 3 == 10 \\(9 vs 10\\); file: [^;]*Cases.cpp; line: [0-9]+; function: CircleArea"
        "Running: Shapes.Round.CircleArea\n"
        "1 test\\(s\\) were run\\.")
    if(NOT output MATCHES "${evidence}")
        message(FATAL_ERROR "'${evidence}' is not in the output:\n${output}")
    endif()
endforeach()

run_ctest(status output --rerun-failed)
if(status EQUAL 0 OR NOT output MATCHES "0% tests passed, 2 tests failed out of 2")
    message(FATAL_ERROR "--rerun-failed did not rerun the two failed tests:\n${output}")
endif()

# A tag is a label: -L runs the tagged cases and no other.
run_ctest(status output -L "^slow$")
if(NOT status EQUAL 0 OR NOT output MATCHES "100% tests passed, 0 tests failed out of 3")
    message(FATAL_ERROR "-L slow did not run the three slow cases:\n${output}")
endif()
foreach(test "Shapes.Round.Circle" "Shapes.Square" "pre.Shapes.Round.Circle")
    if(NOT output MATCHES "Test +#[0-9]+: ${test} \\.")
        message(FATAL_ERROR "-L slow did not run ${test}:\n${output}")
    endif()
endforeach()

run_ctest(status output -R "^Shapes\\.Square$")
if(NOT status EQUAL 0 OR NOT output MATCHES "100% tests passed, 0 tests failed out of 1")
    message(FATAL_ERROR "-R did not run one passing test:\n${output}")
endif()

# A new case: a build, no CMake edit, and it is a test.
file(APPEND "${source}/Cases.cpp" "\nTELUV_CASE(Added)\n{\n}\n")
teluv_package_run("rebuilding the client" "${CMAKE_COMMAND}" --build "${build}" ${build_config})
run_ctest(status output -R "^Added$")
if(NOT status EQUAL 0 OR NOT output MATCHES "100% tests passed, 0 tests failed out of 1")
    message(FATAL_ERROR "the added case is not a passing test:\n${output}")
endif()

file(REMOVE_RECURSE "${WORK}")
